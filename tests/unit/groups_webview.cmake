# The web-view and app groups' operations on a real display (under xvfb-run)
# and web view, called as the command bridge calls them once a call passed
# its access test.
add_executable(groups_webview_test ${CMAKE_CURRENT_LIST_DIR}/groups_webview_test.cpp)
target_link_libraries(groups_webview_test PRIVATE framework manifest GTest::gtest_main)
kavro_display_test(groups_webview_test)
