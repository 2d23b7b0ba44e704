# Tests of the permission manifests, the command access tables and their
# test of a page call, and the remote origin patterns.
add_executable(url_pattern_test ${CMAKE_CURRENT_LIST_DIR}/url_pattern_test.cpp)
target_link_libraries(url_pattern_test PRIVATE framework_core GTest::gtest_main)
gtest_discover_tests(url_pattern_test)

add_executable(access_test ${CMAKE_CURRENT_LIST_DIR}/access_test.cpp)
target_link_libraries(access_test PRIVATE manifest kavro_build_config GTest::gtest_main)
gtest_discover_tests(access_test)

add_executable(manifests_test ${CMAKE_CURRENT_LIST_DIR}/manifests_test.cpp)
target_link_libraries(manifests_test PRIVATE manifest kavro_build_config GTest::gtest_main)
gtest_discover_tests(manifests_test)
