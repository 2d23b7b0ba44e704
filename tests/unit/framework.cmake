# The window framework on a real display (under xvfb-run) and web view.
add_executable(framework_test ${CMAKE_CURRENT_LIST_DIR}/framework_test.cpp)
target_link_libraries(framework_test PRIVATE framework manifest GTest::gtest_main)
find_program(KAVRO_XVFB_RUN xvfb-run)
if(KAVRO_XVFB_RUN)
  add_test(NAME framework_test
    COMMAND ${KAVRO_XVFB_RUN} -a -s "-screen 0 1280x800x24" $<TARGET_FILE:framework_test>)
else()
  add_test(NAME framework_test COMMAND $<TARGET_FILE:framework_test>)
endif()
set_tests_properties(framework_test PROPERTIES
  ENVIRONMENT "GDK_BACKEND=x11;WEBKIT_DISABLE_DMABUF_RENDERER=1;WEBKIT_DISABLE_COMPOSITING_MODE=1;HOME=${CMAKE_CURRENT_BINARY_DIR}/framework-home"
  TIMEOUT 120
  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
