# Tests of the self-update's pieces: the base64 decoder, installer names,
# the progress percent and the download's file.
add_executable(update_test ${CMAKE_CURRENT_LIST_DIR}/update_test.cpp)
target_link_libraries(update_test PRIVATE kavro_shell_objs GTest::gtest_main)
gtest_discover_tests(update_test)
