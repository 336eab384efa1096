# glimmeter_cc_test(NAME name SRCS ... DEPS ...)
# One GoogleTest executable, registered with CTest under its own name and run
# headless.
function(glimmeter_cc_test)
  cmake_parse_arguments(T "" "NAME" "SRCS;DEPS" ${ARGN})
  add_executable(${T_NAME} ${T_SRCS})
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GLIMMETER_REGISTRY=${CMAKE_BINARY_DIR}/glimmeter.reg"
    TIMEOUT 600)
endfunction()

# glimmeter_register_after_build(TARGET)
# Registers a control library into the build tree's registry every time it is
# built, so that programs run from the build tree find the fresh library.
function(glimmeter_register_after_build TARGET)
  add_dependencies(${TARGET} glimmet-register)
  add_custom_command(TARGET ${TARGET} POST_BUILD
    COMMAND $<TARGET_FILE:glimmet-register> --registry ${CMAKE_BINARY_DIR}/glimmeter.reg
            $<TARGET_FILE:${TARGET}>
    COMMENT "Registering ${TARGET} in ${CMAKE_BINARY_DIR}/glimmeter.reg"
    VERBATIM)
endfunction()
