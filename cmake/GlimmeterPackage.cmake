# cpack -G DEB: glimmeter_<version>_amd64.deb with everything cmake --install
# installs, its dependencies worked out by dpkg-shlibdeps, registering the
# control for every user when installed, taking it out when removed and its
# registry, when that holds nothing else, when purged.
set(CPACK_PACKAGE_NAME glimmeter)
set(CPACK_PACKAGE_VENDOR "Glimmeter")
set(CPACK_PACKAGE_CONTACT "Glimmeter developers <glimmeter@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live object inspector control with its automation and control-hosting platform")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The maintainer scripts name the control library where the package puts it.
set(GLIMMETER_PACKAGED_CONTROL ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libGlimmeter.so.${PROJECT_VERSION_MAJOR})
set(GLIMMETER_PACKAGED_REGISTER ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/glimmet-register)
foreach(script postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/${script}.in ${PROJECT_BINARY_DIR}/debian/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/postinst ${PROJECT_BINARY_DIR}/debian/prerm
                                       ${PROJECT_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
