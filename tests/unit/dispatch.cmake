# The program's dispatcher table without a window: the names it leaves to
# the bridge, its rows against the program's manifest, the own-page commands
# and the order in which arguments are taken.
add_executable(dispatch_test ${CMAKE_CURRENT_LIST_DIR}/dispatch_test.cpp)
target_link_libraries(dispatch_test PRIVATE kavro_shell_objs GTest::gtest_main)
gtest_discover_tests(dispatch_test)
