# Photometric files and the sampled table: unit tests of the readers, linked straight to
# renderer_profiles; and the lightprofile profile commands run over every shared file.
#
# This file is also a script: `cmake -DLIGHTPROFILE=... -DPROFILES=... -DOUT=... -P profiles.cmake`
# runs info, sample and plot on every profile and fails on the first command that fails.
if(CMAKE_SCRIPT_MODE_FILE)
  file(GLOB files ${PROFILES}/*.ies ${PROFILES}/*.ldt)
  file(MAKE_DIRECTORY ${OUT})
  foreach(f IN LISTS files)
    get_filename_component(name ${f} NAME_WE)
    foreach(cmd "info;${f}" "info;${f};--json" "info;${f};--json;--table" "sample;${f};--vertical;10;--horizontal;45;--json"
                "plot;${f};-o;${OUT}/${name}.svg" "plot;${f};-o;${OUT}/${name}.png"
                "plot;${f};-o;${OUT}/${name}_cartesian.svg;--cartesian;--unit;cd/klm")
      execute_process(COMMAND ${LIGHTPROFILE} ${cmd} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "lightprofile ${cmd}: exit ${rc}\n${out}${err}")
      endif()
    endforeach()
  endforeach()
  # An unreadable file: the reader's message and status 2.
  execute_process(COMMAND ${LIGHTPROFILE} info ${OUT}/absent.ies RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "absent.ies: cannot read: no such file")
    message(FATAL_ERROR "lightprofile info on a missing file: exit ${rc}, ${err}")
  endif()
  list(LENGTH files n)
  message(STATUS "profile commands ran on ${n} files")
  return()
endif()

add_executable(test_photometric
  ${CMAKE_CURRENT_LIST_DIR}/test_photometric_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_photometric_convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_photometric_datasheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_photometric_readers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_photometric_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_profile_cells.cpp)
target_link_libraries(test_photometric PRIVATE renderer_profiles GTest::gtest GTest::gtest_main)
target_compile_definitions(test_photometric PRIVATE
  JUPO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  JUPO_SHARED_PROFILES="${CMAKE_SOURCE_DIR}/../shared/profiles")
gtest_discover_tests(test_photometric DISCOVERY_TIMEOUT 60)

if(TARGET lightprofile AND EXISTS ${CMAKE_SOURCE_DIR}/../shared/profiles)
  add_test(NAME lightprofile_profile_commands_on_shared_files
    COMMAND ${CMAKE_COMMAND} -DLIGHTPROFILE=$<TARGET_FILE:lightprofile>
            -DPROFILES=${CMAKE_SOURCE_DIR}/../shared/profiles
            -DOUT=${CMAKE_CURRENT_BINARY_DIR}/profile_plots
            -P ${CMAKE_CURRENT_LIST_FILE})
endif()

# The file tools (info, convert, check) run as users run them.
if(TARGET lightprofile AND EXISTS ${CMAKE_SOURCE_DIR}/../shared/profiles)
  find_package(nlohmann_json 3 REQUIRED)
  add_executable(test_photometric_tools ${CMAKE_CURRENT_LIST_DIR}/test_photometric_tools.cpp)
  target_link_libraries(test_photometric_tools PRIVATE nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
  target_compile_definitions(test_photometric_tools PRIVATE
    LIGHTPROFILE_PATH="$<TARGET_FILE:lightprofile>"
    JUPO_SHARED_PROFILES="${CMAKE_SOURCE_DIR}/../shared/profiles")
  add_dependencies(test_photometric_tools lightprofile)
  gtest_discover_tests(test_photometric_tools DISCOVERY_TIMEOUT 60)
endif()
