# What the benchmarks take for granted, checked as tests: evaluating the
# light shader allocates nothing.
jupo_add_test(test_no_allocation ${CMAKE_CURRENT_LIST_DIR}/test_no_allocation.cpp)
