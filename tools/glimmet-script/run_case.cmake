# Runs one script case: cmake -DRUNNER=<glimmet-script> -DCASE=<dir/NAME.json>
# [-DSTDIN=ON] [-DFULL=ON] -P run_case.cmake
#
# Beside NAME.json: NAME.out, the exact standard output; NAME.code, the exit
# status (0 when there is none); NAME.err, lines that standard error must
# contain (standard error is not checked when there is none); NAME.args,
# options given before the file, one a line. With STDIN the
# case is fed through standard input as "-". With FULL standard output is a
# device that takes nothing: the runner must say so and exit with 1.
foreach(var RUNNER CASE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_case.cmake needs -D${var}=...")
  endif()
endforeach()

string(REGEX REPLACE "\\.json$" "" base "${CASE}")
get_filename_component(name "${base}" NAME)
set(options "")
if(EXISTS "${base}.args")
  file(STRINGS "${base}.args" options)
endif()

if(FULL)
  execute_process(COMMAND "${RUNNER}" ${options} "${CASE}" OUTPUT_FILE /dev/full ERROR_VARIABLE err RESULT_VARIABLE code)
  if(NOT code EQUAL 1 OR NOT err MATCHES "cannot write the output")
    message(FATAL_ERROR "case ${name} on a full device: exit status ${code}, standard error:\n${err}")
  endif()
  return()
elseif(STDIN)
  execute_process(COMMAND "${RUNNER}" ${options} - INPUT_FILE "${CASE}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
else()
  execute_process(COMMAND "${RUNNER}" ${options} "${CASE}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE code)
endif()

set(failures "")

set(expected_code 0)
if(EXISTS "${base}.code")
  file(STRINGS "${base}.code" expected_code LIMIT_COUNT 1)
endif()
if(NOT code STREQUAL expected_code)
  string(APPEND failures "exit status ${code}, expected ${expected_code}\n")
endif()

if(NOT EXISTS "${base}.out")
  string(APPEND failures "${name}.out is missing\n")
else()
  file(READ "${base}.out" expected_out)
  if(NOT out STREQUAL expected_out)
    # The actual output goes beside the test's working files, for a diff.
    set(actual "${CMAKE_CURRENT_BINARY_DIR}/${name}.actual.out")
    file(WRITE "${actual}" "${out}")
    find_program(DIFF diff)
    if(DIFF)
      execute_process(COMMAND "${DIFF}" -u "${base}.out" "${actual}" OUTPUT_VARIABLE diff_text)
    else()
      set(diff_text "expected:\n${expected_out}\nactual:\n${out}\n")
    endif()
    string(APPEND failures "standard output differs (actual in ${actual}):\n${diff_text}")
  endif()
endif()

if(EXISTS "${base}.err")
  file(STRINGS "${base}.err" wanted_lines)
  foreach(line IN LISTS wanted_lines)
    string(FIND "${err}" "${line}" at)
    if(at EQUAL -1)
      string(APPEND failures "standard error lacks: ${line}\n")
    endif()
  endforeach()
endif()

if(failures)
  message(FATAL_ERROR "case ${name}:\n${failures}standard error was:\n${err}")
endif()
