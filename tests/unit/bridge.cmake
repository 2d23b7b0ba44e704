# Unit tests of the command bridge's pure parts: argument readers, the
# one-answer rule of replies, the dispatcher's table.
add_executable(bridge_test ${CMAKE_CURRENT_LIST_DIR}/args_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/call_json_test.cpp)
target_link_libraries(bridge_test PRIVATE kavro_shell_objs GTest::gtest_main)
gtest_discover_tests(bridge_test)

add_executable(runtime_test ${CMAKE_CURRENT_LIST_DIR}/runtime_test.cpp)
target_link_libraries(runtime_test PRIVATE framework GTest::gtest_main)
gtest_discover_tests(runtime_test)
