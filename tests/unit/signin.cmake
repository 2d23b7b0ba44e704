# Tests of the shared sign-in library that need no sandbox: the sign-in
# directory's name, the marker and record readers, the address helpers, and
# the device lock on the real file system with several processes.
add_executable(signin_test
  ${CMAKE_CURRENT_LIST_DIR}/signin_dir_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signin_record_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signin_url_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signin_lock_test.cpp
)
target_link_libraries(signin_test PRIVATE shared_signin kavro_core GTest::gtest_main Threads::Threads)
gtest_discover_tests(signin_test TEST_PREFIX "signin_test." PROPERTIES TIMEOUT 120)
