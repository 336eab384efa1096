# glimmeter_include_root(TARGET PUBLIC|PRIVATE|INTERFACE PATH...)
# Gives TARGET an include root of its own that holds only the named paths of
# the source tree (folders or files, each a link to the real one), so that its
# sources and, for PUBLIC, its users include them as
# "platform/automation/variant.h" and see nothing else of the tree: an include
# of a layer the target does not link fails to compile. Installed, the same
# paths sit under include/glimmeter/.
function(glimmeter_include_root TARGET SCOPE)
  set(root ${PROJECT_BINARY_DIR}/include/${TARGET})
  foreach(path IN LISTS ARGN)
    cmake_path(GET path PARENT_PATH parent)
    file(MAKE_DIRECTORY ${root}/${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  target_include_directories(${TARGET} ${SCOPE} $<BUILD_INTERFACE:${root}>)
  if(NOT SCOPE STREQUAL "PRIVATE")
    target_include_directories(${TARGET} ${SCOPE} $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/glimmeter>)
  endif()
endfunction()

# glimmeter_cc_test(NAME name SRCS ... DEPS ...)
# One GoogleTest executable, registered with CTest under its own name and run
# headless. Nothing is built when the tests are off.
function(glimmeter_cc_test)
  if(NOT GLIMMETER_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SRCS;DEPS" ${ARGN})
  add_executable(${T_NAME} ${T_SRCS})
  # The layer test lets tests use more than the code beside them.
  foreach(src IN LISTS T_SRCS)
    cmake_path(ABSOLUTE_PATH src NORMALIZE)
    set_property(GLOBAL APPEND PROPERTY GLIMMETER_TEST_SOURCES ${src})
  endforeach()
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GLIMMETER_REGISTRY=${GLIMMETER_BUILD_REGISTRY}"
    TIMEOUT 600)
endfunction()

# glimmeter_cc_tests([PREFIX prefix] DEPS ... SRCS name_test.cpp ...)
# One glimmeter_cc_test for each source, named PREFIX and the file's name
# without its extension (internal/text_arena_test.cpp: PREFIXtext_arena_test).
function(glimmeter_cc_tests)
  cmake_parse_arguments(T "" "PREFIX" "SRCS;DEPS" ${ARGN})
  foreach(src IN LISTS T_SRCS)
    cmake_path(GET src STEM name)
    glimmeter_cc_test(NAME ${T_PREFIX}${name} SRCS ${src} DEPS ${T_DEPS})
  endforeach()
endfunction()

# glimmeter_register_after_build(TARGET)
# Registers a control library into the build tree's registry every time it is
# built, so that programs run from the build tree find the fresh library.
function(glimmeter_register_after_build TARGET)
  add_dependencies(${TARGET} glimmet-register)
  add_custom_command(TARGET ${TARGET} POST_BUILD
    COMMAND $<TARGET_FILE:glimmet-register> --registry ${GLIMMETER_BUILD_REGISTRY}
            $<TARGET_FILE:${TARGET}>
    COMMENT "Registering ${TARGET} in ${GLIMMETER_BUILD_REGISTRY}"
    VERBATIM)
endfunction()

# glimmeter_public_library(TARGET NAME name
#                          {HEADERS folder [EXCEPT header...] | FILES header...})
# A library that other projects use: versioned (SONAME), exporting only what
# its public headers declare (cmake/platform.map), installed with those
# headers under include/glimmeter/ and exported as Glimmeter::<name>. Its
# public headers are the ones directly in the folder, less those named after
# EXCEPT (helpers for tests), or the FILES named.
function(glimmeter_public_library TARGET)
  cmake_parse_arguments(L "" "NAME;HEADERS" "EXCEPT;FILES" ${ARGN})
  set_target_properties(${TARGET} PROPERTIES EXPORT_NAME ${L_NAME})
  add_library(Glimmeter::${L_NAME} ALIAS ${TARGET})
  get_target_property(type ${TARGET} TYPE)
  # Its headers are C++20, so whoever includes them compiles as C++20.
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_compile_features(${TARGET} INTERFACE cxx_std_20)
  else()
    target_compile_features(${TARGET} PUBLIC cxx_std_20)
  endif()
  if(type STREQUAL "SHARED_LIBRARY")
    set_target_properties(${TARGET} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
      LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/platform.map)
    target_link_options(${TARGET} PRIVATE "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/platform.map")
  endif()
  set(headers ${L_FILES})
  if(L_HEADERS)
    file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${L_HEADERS}/*.h)
    foreach(except IN LISTS L_EXCEPT)
      list(REMOVE_ITEM headers ${L_HEADERS}/${except})
    endforeach()
  endif()
  set_property(GLOBAL APPEND PROPERTY GLIMMETER_PUBLIC_LIBRARIES ${TARGET})
  set_property(TARGET ${TARGET} PROPERTY GLIMMETER_PUBLIC_HEADERS ${headers})
  install(TARGETS ${TARGET} EXPORT GlimmeterTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  foreach(header IN LISTS headers)
    cmake_path(GET header PARENT_PATH dir)
    install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/glimmeter/${dir})
  endforeach()
endfunction()

# glimmeter_shared_library(NAME name [TARGET target] SRCS ...
#                          [EXCEPT header...] [LINKS library...])
# The shared library of the current folder, for this build and for other
# projects: TARGET (glimmeter_<name> when not named), used here as
# glimmeter::<name>, whose users include the folder's headers by path and
# link LINKS with it. Its public headers are those of the folder, less EXCEPT
# (see glimmeter_public_library).
function(glimmeter_shared_library)
  cmake_parse_arguments(S "" "NAME;TARGET" "SRCS;EXCEPT;LINKS" ${ARGN})
  if(NOT S_TARGET)
    set(S_TARGET glimmeter_${S_NAME})
  endif()
  cmake_path(RELATIVE_PATH CMAKE_CURRENT_SOURCE_DIR BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE folder)
  add_library(${S_TARGET} SHARED ${S_SRCS})
  add_library(glimmeter::${S_NAME} ALIAS ${S_TARGET})
  glimmeter_include_root(${S_TARGET} PUBLIC ${folder})
  glimmeter_public_library(${S_TARGET} NAME ${S_NAME} HEADERS ${folder} EXCEPT ${S_EXCEPT})
  target_link_libraries(${S_TARGET} PUBLIC ${S_LINKS})
endfunction()
