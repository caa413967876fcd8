# Light transport against closed forms, without the shader library; and the
# analytic validation cases with it (measured profiles through the library).
add_executable(test_transport ${CMAKE_CURRENT_LIST_DIR}/test_transport.cpp)
target_link_libraries(test_transport PRIVATE renderer_raycast GTest::gtest_main)
gtest_discover_tests(test_transport DISCOVERY_TIMEOUT 60)

jupo_add_test(test_validation ${CMAKE_CURRENT_LIST_DIR}/test_validation.cpp)
