# The path group's path texts and base directories.
add_executable(groups_path_test ${CMAKE_CURRENT_LIST_DIR}/groups_path_test.cpp)
target_link_libraries(groups_path_test PRIVATE framework GTest::gtest_main)
gtest_discover_tests(groups_path_test TEST_PREFIX "groups_path_test.")
