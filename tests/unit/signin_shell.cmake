# Unit tests of the shell's sign-in pieces that need no sandbox: the
# own-page rule on plain addresses and the renewal reply's reader.
add_executable(signin_shell_test ${CMAKE_CURRENT_LIST_DIR}/signin_shell_test.cpp)
target_link_libraries(signin_shell_test PRIVATE kavro_shell_objs GTest::gtest_main)
gtest_discover_tests(signin_shell_test TEST_PREFIX "signin_shell_test.")
