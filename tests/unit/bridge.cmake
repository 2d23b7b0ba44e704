# Unit tests of the command bridge's pure parts: the argument readers and the
# rule that a reply answers once (bridge_test), the reader of a call's JSON
# text (call_json_test); and the program's dispatcher table (dispatch_test).
add_executable(bridge_test ${CMAKE_CURRENT_LIST_DIR}/bridge_test.cpp)
target_link_libraries(bridge_test PRIVATE framework_core GTest::gtest_main)
gtest_discover_tests(bridge_test)

add_executable(call_json_test ${CMAKE_CURRENT_LIST_DIR}/call_json_test.cpp)
target_link_libraries(call_json_test PRIVATE framework_core GTest::gtest_main)
gtest_discover_tests(call_json_test)

add_executable(dispatch_test ${CMAKE_CURRENT_LIST_DIR}/dispatch_test.cpp)
target_link_libraries(dispatch_test PRIVATE kavro_shell_objs GTest::gtest_main)
gtest_discover_tests(dispatch_test)

add_executable(runtime_test ${CMAKE_CURRENT_LIST_DIR}/runtime_test.cpp)
target_link_libraries(runtime_test PRIVATE framework GTest::gtest_main)
gtest_discover_tests(runtime_test)
