# The window framework on a real display (under xvfb-run) and web view.
add_executable(framework_test ${CMAKE_CURRENT_LIST_DIR}/framework_test.cpp)
target_link_libraries(framework_test PRIVATE framework manifest GTest::gtest_main)
kavro_display_test(framework_test)
