# The menu model, built and tested without GTK.
add_executable(menu_model_test ${CMAKE_CURRENT_LIST_DIR}/menu_model_test.cpp)
target_link_libraries(menu_model_test PRIVATE framework_core GTest::gtest_main)
gtest_discover_tests(menu_model_test TEST_PREFIX "menu_model_test.")
