# Fails unless the shader library exports exactly the entries that
# exports.map lists as global.
#   cmake -DLIBRARY=<library> -DEXPORTS_MAP=<exports.map> -DNM=<nm> -P check_exports.cmake
#   cmake -DLIBRARY=<dll> -DEXPORTS_MAP=<exports.map> -DOBJDUMP=<objdump> -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${EXPORTS_MAP} map)
if(NOT map MATCHES "global:(.*)local:")
  message(FATAL_ERROR "${EXPORTS_MAP}: no global: ... local: section")
endif()
# The section is "name; name; ...": a CMake list once the blanks are gone.
string(REGEX REPLACE "[ \t\r\n]+" "" entries "${CMAKE_MATCH_1}")
list(REMOVE_ITEM entries "")
list(SORT entries)
if(NOT entries)
  message(FATAL_ERROR "${EXPORTS_MAP}: no entries")
endif()

if(OBJDUMP)
  # The DLL's export table: the lines after its header, up to a blank line.
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT listing MATCHES "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(.*)")
    message(FATAL_ERROR "${OBJDUMP} -p gave no export table for ${LIBRARY}")
  endif()
  string(REGEX REPLACE "\n[ \t]*\n.*" "\n" listing "${CMAKE_MATCH_1}")
else()
  execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
  endif()
endif()
# The name is the last word of each line.
string(REGEX MATCHALL "[^ \t\n]+\n" found "${listing}")
list(TRANSFORM found STRIP)
list(SORT found)
if(NOT found STREQUAL entries)
  message(FATAL_ERROR "${LIBRARY} exports: ${found}\n${EXPORTS_MAP} lists: ${entries}")
endif()
list(LENGTH found n)
message(STATUS "${LIBRARY} exports exactly the ${n} entries of ${EXPORTS_MAP}")
