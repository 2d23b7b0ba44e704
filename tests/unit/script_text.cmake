# Tests of the framework's error value and of the script text that native
# code runs in pages.
add_executable(script_text_test ${CMAKE_CURRENT_LIST_DIR}/script_text_test.cpp)
target_link_libraries(script_text_test PRIVATE framework_core GTest::gtest_main)
gtest_discover_tests(script_text_test)
