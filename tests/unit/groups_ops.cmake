# The app, event, image, resources and web-view operation groups: the
# operations registered against the permission manifests, event names and
# emit targets, images from pixels and the table of page resources.
add_executable(groups_ops_test ${CMAKE_CURRENT_LIST_DIR}/groups_ops_test.cpp)
target_link_libraries(groups_ops_test PRIVATE framework manifest GTest::gtest_main)
gtest_discover_tests(groups_ops_test TEST_PREFIX groups_ops_test.)
