# Unit tests of the window commands' pure parts: size bounds, label rules,
# address checks, the new windows' title and page-script prefix.
add_executable(window_cmd_test ${CMAKE_CURRENT_LIST_DIR}/window_cmd_test.cpp)
target_link_libraries(window_cmd_test PRIVATE kavro_shell_objs GTest::gtest_main)
gtest_discover_tests(window_cmd_test)
