# The fuzz targets (fuzz/) built with the normal compiler and replayed over every seed and
# regression input, so a fault the fuzzer once found stays fixed; and the table of hostile
# profile and scene files run through the lightprofile command.
set(JUPO_FUZZ_DIR ${CMAKE_SOURCE_DIR}/fuzz)
foreach(target ies eulumdat scene gltf)
  add_executable(fuzz_replay_${target} ${JUPO_FUZZ_DIR}/fuzz_${target}.cpp ${JUPO_FUZZ_DIR}/replay_main.cpp)
  target_include_directories(fuzz_replay_${target} PRIVATE ${CMAKE_SOURCE_DIR})
  add_test(NAME fuzz_replay_${target}
    COMMAND fuzz_replay_${target} ${JUPO_FUZZ_DIR}/corpus/${target} ${JUPO_FUZZ_DIR}/regressions/${target})
endforeach()
target_link_libraries(fuzz_replay_ies PRIVATE renderer_profiles)
target_link_libraries(fuzz_replay_eulumdat PRIVATE renderer_profiles)
target_link_libraries(fuzz_replay_scene PRIVATE renderer_raycast)
target_link_libraries(fuzz_replay_gltf PRIVATE renderer_raycast)

add_executable(test_hostile_files ${CMAKE_CURRENT_LIST_DIR}/test_hostile_files.cpp)
target_link_libraries(test_hostile_files PRIVATE GTest::gtest GTest::gtest_main)
target_compile_definitions(test_hostile_files PRIVATE
  LIGHTPROFILE_PATH="$<TARGET_FILE:lightprofile>"
  JUPO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(test_hostile_files lightprofile)
gtest_discover_tests(test_hostile_files DISCOVERY_TIMEOUT 60)
