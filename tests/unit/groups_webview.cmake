# The web-view and app groups' operations on a real display (under xvfb-run)
# and web view, called as the command bridge calls them once a call passed
# its access test.
add_executable(groups_webview_test ${CMAKE_CURRENT_LIST_DIR}/groups_webview_test.cpp)
target_link_libraries(groups_webview_test PRIVATE framework manifest GTest::gtest_main)
find_program(KAVRO_XVFB_RUN xvfb-run)
if(KAVRO_XVFB_RUN)
  add_test(NAME groups_webview_test
    COMMAND ${KAVRO_XVFB_RUN} -a -s "-screen 0 1280x800x24" $<TARGET_FILE:groups_webview_test>)
else()
  add_test(NAME groups_webview_test COMMAND $<TARGET_FILE:groups_webview_test>)
endif()
set_tests_properties(groups_webview_test PROPERTIES
  ENVIRONMENT "GDK_BACKEND=x11;WEBKIT_DISABLE_DMABUF_RENDERER=1;WEBKIT_DISABLE_COMPOSITING_MODE=1;HOME=${CMAKE_CURRENT_BINARY_DIR}/groups-webview-home"
  TIMEOUT 120
  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
