# cmake -DPROGRAM=<exe> -DNAME=<name> -DVERSION=<x.y.z> [-DARGUMENT=<arg>] [-DMARKER=<file>]
#       [-DLEADING_ONLY=ON] -P options_test.cmake
#
# Checks that a program answers the options every program answers alike:
# --help (usage on standard output, exit 0) and --version ("NAME VERSION",
# exit 0), also mixed with other arguments, where it does nothing else (an
# ARGUMENT that would do something, given beside them, leaves no trace), and
# that an unknown option is an error on standard error with exit status 2.
# LEADING_ONLY: what follows ARGUMENT is not the program's (it ends in a
# command the program runs).
foreach(var PROGRAM NAME VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "options_test.cmake needs -D${var}=...")
  endif()
endforeach()

set(failures "")
# expect(CODE STDOUT_REGEX STDERR_REGEX ARG...)
function(expect code out_regex err_regex)
  execute_process(COMMAND "${PROGRAM}" ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  set(problems "")
  if(NOT rc STREQUAL code)
    string(APPEND problems " exit status ${rc}, expected ${code};")
  endif()
  if(NOT out MATCHES "${out_regex}")
    string(APPEND problems " standard output does not match '${out_regex}':\n${out}\n;")
  endif()
  if(NOT err MATCHES "${err_regex}")
    string(APPEND problems " standard error does not match '${err_regex}':\n${err}\n;")
  endif()
  if(problems)
    set(failures "${failures}${NAME} ${ARGN}:${problems}\n" PARENT_SCOPE)
  endif()
endfunction()

string(REPLACE "." "\\." version_regex "${VERSION}")
set(ARG_LIST "")
if(DEFINED ARGUMENT)
  set(ARG_LIST "${ARGUMENT}")
endif()
expect(0 "^usage: ${NAME}" "^$" --help)
expect(0 "^usage: ${NAME}" "^$" -h)
expect(0 "^${NAME} ${version_regex}\n$" "^$" --version)
# Mixed with other arguments, wrong ones too: the answer and nothing else.
expect(0 "^${NAME} ${version_regex}\n$" "^$" --version ${ARG_LIST})
if(NOT LEADING_ONLY)
  expect(0 "^${NAME} ${version_regex}\n$" "^$" ${ARG_LIST} --version)
endif()
expect(0 "^usage: ${NAME}" "^$" --no-such-option --help ${ARG_LIST})
expect(0 "^${NAME} ${version_regex}\n$" "^$" --version --help)
expect(2 "^$" "^${NAME}: unknown option '?--no-such-option" --no-such-option ${ARG_LIST})
if(DEFINED MARKER AND EXISTS "${MARKER}")
  string(APPEND failures "${NAME}: ${MARKER} was written beside --help or --version\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
