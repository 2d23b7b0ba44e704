# The judgement of sanitizer reports (sanitizer_report_test) and, in the
# sanitized build only, faults made on purpose that must fail their test
# (sanitizer_caught_test with tests/sanitizer/canary.cpp).
add_executable(sanitizer_report_test ${CMAKE_CURRENT_LIST_DIR}/sanitizer_report_test.cpp)
target_link_libraries(sanitizer_report_test PRIVATE sanitizer_report GTest::gtest_main)
gtest_discover_tests(sanitizer_report_test)

if(KAVRO_SANITIZE)
  add_executable(sanitizer_canary ${PROJECT_SOURCE_DIR}/tests/sanitizer/canary.cpp)
  add_executable(sanitizer_caught_test ${CMAKE_CURRENT_LIST_DIR}/sanitizer_caught_test.cpp)
  target_link_libraries(sanitizer_caught_test PRIVATE e2e_harness GTest::gtest_main)
  target_compile_definitions(sanitizer_caught_test PRIVATE
    SANITIZER_CHECK_BIN="$<TARGET_FILE:sanitizer_check>"
    SANITIZER_CANARY_BIN="$<TARGET_FILE:sanitizer_canary>")
  add_dependencies(sanitizer_caught_test sanitizer_canary sanitizer_check)
  gtest_discover_tests(sanitizer_caught_test)
endif()
