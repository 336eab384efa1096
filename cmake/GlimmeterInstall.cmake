# cmake --install: besides the programs and the libraries with their public
# headers (installed where they are built), a CMake package
# (find_package(Glimmeter), targets Glimmeter::...) and a pkg-config file,
# all found relative to where they are installed, so an installed tree can be
# moved.
include(CMakePackageConfigHelpers)

set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Glimmeter)
install(EXPORT GlimmeterTargets NAMESPACE Glimmeter:: DESTINATION ${cmake_dir})
configure_package_config_file(cmake/GlimmeterConfig.cmake.in
  ${PROJECT_BINARY_DIR}/GlimmeterConfig.cmake INSTALL_DESTINATION ${cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/GlimmeterConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/GlimmeterConfig.cmake ${PROJECT_BINARY_DIR}/GlimmeterConfigVersion.cmake
  DESTINATION ${cmake_dir})

set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH GLIMMETER_PC_PREFIX /${pkgconfig_dir} /)
string(REGEX REPLACE "/$" "" GLIMMETER_PC_PREFIX "${GLIMMETER_PC_PREFIX}")
configure_file(cmake/glimmeter.pc.in ${PROJECT_BINARY_DIR}/glimmeter.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/glimmeter.pc DESTINATION ${pkgconfig_dir})
