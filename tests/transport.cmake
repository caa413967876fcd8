# Light transport against closed forms, without the shader library; and the
# analytic validation cases with it (measured profiles through the library).
add_executable(test_transport ${CMAKE_CURRENT_LIST_DIR}/test_transport.cpp)
target_link_libraries(test_transport PRIVATE renderer_raycast GTest::gtest_main)
gtest_discover_tests(test_transport DISCOVERY_TIMEOUT 60)

jupo_add_test(test_validation ${CMAKE_CURRENT_LIST_DIR}/test_validation.cpp)

add_executable(test_grids ${CMAKE_CURRENT_LIST_DIR}/test_grids.cpp)
target_link_libraries(test_grids PRIVATE renderer_raycast GTest::gtest_main)
gtest_discover_tests(test_grids DISCOVERY_TIMEOUT 60)

jupo_add_test(test_illuminance_command ${CMAKE_CURRENT_LIST_DIR}/test_illuminance_command.cpp)
target_compile_definitions(test_illuminance_command PRIVATE LIGHTPROFILE_PATH="$<TARGET_FILE:lightprofile>")
add_dependencies(test_illuminance_command lightprofile)
