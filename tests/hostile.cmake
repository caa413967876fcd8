# Reliability: hostile input for the library itself, concurrency stress,
# and the library's tests under valgrind memcheck.
include(${CMAKE_CURRENT_LIST_DIR}/valgrind.cmake)

jupo_add_test(test_hostile_library ${CMAKE_CURRENT_LIST_DIR}/test_hostile_library.cpp)
jupo_add_test(test_concurrency_stress ${CMAKE_CURRENT_LIST_DIR}/test_concurrency_stress.cpp)

jupo_add_valgrind_test(valgrind_test_scene_setup $<TARGET_FILE:test_scene_setup>)
jupo_add_valgrind_test(valgrind_test_hostile_library $<TARGET_FILE:test_hostile_library>)
