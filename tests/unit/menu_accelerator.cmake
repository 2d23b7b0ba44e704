# Menu accelerator texts: modifier and key names, and the line that says a
# text was ignored.
add_executable(menu_accelerator_test ${CMAKE_CURRENT_LIST_DIR}/menu_accelerator_test.cpp)
target_link_libraries(menu_accelerator_test PRIVATE framework_core GTest::gtest_main)
gtest_discover_tests(menu_accelerator_test TEST_PREFIX "menu_accelerator_test.")
