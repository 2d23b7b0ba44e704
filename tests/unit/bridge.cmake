# Unit tests of the command bridge's pure parts: the argument readers, the
# rule that a reply answers its call once, and the reader of a call's JSON
# text.
add_executable(bridge_test ${CMAKE_CURRENT_LIST_DIR}/bridge_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/call_json_test.cpp)
target_link_libraries(bridge_test PRIVATE framework_core GTest::gtest_main)
gtest_discover_tests(bridge_test)

add_executable(runtime_test ${CMAKE_CURRENT_LIST_DIR}/runtime_test.cpp)
target_link_libraries(runtime_test PRIVATE framework GTest::gtest_main)
gtest_discover_tests(runtime_test)
