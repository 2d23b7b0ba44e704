# The signed-out watcher's focus listener on a real display (under xvfb-run)
# and web view.
add_executable(signin_watch_test ${CMAKE_CURRENT_LIST_DIR}/signin_watch_test.cpp)
target_link_libraries(signin_watch_test PRIVATE kavro_shell_objs GTest::gtest_main)
kavro_display_test(signin_watch_test)
