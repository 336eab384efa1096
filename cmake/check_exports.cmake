# cmake -DLIBRARY=<lib.so> -DLIST=<file> -P check_exports.cmake
# Fails naming each symbol that the shared library exports beyond what it
# should, read with nm -D. LIST is a CMake file that sets either
#   EXACTLY  the only symbols the library may export (a control module's
#            entry points; none for a preloaded probe), or
#   OWN      the library's public headers and
#   VISIBLE  the public headers of every library,
# and then every exported symbol must be a name of the project (glimmeter::),
# or the compiler's data about one, outside any anonymous namespace; a
# definition of the library's own must be named in OWN, and a copy of inline
# code (a weak symbol) in VISIBLE.
cmake_minimum_required(VERSION 3.25)
include(${LIST})
find_program(NM nm REQUIRED)

execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm -D ${LIBRARY} failed")
endif()
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

function(read_words files out)
  set(text "")
  foreach(f IN LISTS files)
    file(READ ${f} t)
    string(APPEND text " ${t}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
if(NOT DEFINED EXACTLY)
  read_words("${OWN}" own_text)
  read_words("${VISIBLE}" visible_text)
endif()

set(failures "")
set(count 0)
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; absolute symbols (the version node) are not code.
  if(NOT line MATCHES "^[0-9a-f]+ ([A-Za-z]) (.+)$")
    continue()
  endif()
  set(type ${CMAKE_MATCH_1})
  set(name "${CMAKE_MATCH_2}")
  # Absolute symbols (the version node) and the linker's section bounds are
  # not code.
  if(type STREQUAL "A" OR name MATCHES "^(__bss_start|_edata|_end)$")
    continue()
  endif()
  math(EXPR count "${count} + 1")
  if(DEFINED EXACTLY)
    if(NOT name IN_LIST EXACTLY)
      list(APPEND failures "${name}")
    endif()
    continue()
  endif()
  string(REGEX REPLACE "^(typeinfo name for |typeinfo for |vtable for |VTT for |construction vtable for |non-virtual thunk to |virtual thunk to |covariant return thunk to |guard variable for |TLS init function for |TLS wrapper function for )" "" subject "${name}")
  # A function template's name comes after its return type.
  if(NOT subject MATCHES "^glimmeter::")
    string(REGEX REPLACE "^[^(<]*[ *&](glimmeter::)" "\\1" subject "${subject}")
  endif()
  if(NOT subject MATCHES "^glimmeter::[A-Za-z_0-9]+::(~?[A-Za-z_][A-Za-z_0-9]*)")
    list(APPEND failures "${name}  (not a name of the project)")
    continue()
  endif()
  set(word ${CMAKE_MATCH_1})
  string(REGEX REPLACE "^~" "" word "${word}")
  if(subject MATCHES "\\(anonymous namespace\\)")
    list(APPEND failures "${name}  (anonymous namespace)")
    continue()
  endif()
  if(type MATCHES "^[WVuw]$")
    set(text "${visible_text}")
  else()
    set(text "${own_text}")
  endif()
  if(NOT text MATCHES "[^A-Za-z_0-9]${word}[^A-Za-z_0-9]")
    list(APPEND failures "${name}  (${word} is in no public header)")
  endif()
endforeach()

if(count EQUAL 0 AND NOT DEFINED EXACTLY)
  message(FATAL_ERROR "${LIBRARY} exports nothing")
endif()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${LIBRARY} exports more than it should:\n  ${text}")
endif()
message(STATUS "${LIBRARY}: ${count} symbols, all allowed")
