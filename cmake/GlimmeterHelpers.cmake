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
