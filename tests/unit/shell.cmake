# Unit tests of the shell's pure pieces: locale, title, boot language,
# string literal form, start address, the sign-in switch.
add_executable(shell_test
  ${CMAKE_CURRENT_LIST_DIR}/locale_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/literal_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_address_test.cpp
)
target_link_libraries(shell_test PRIVATE kavro_core GTest::gtest_main)
gtest_discover_tests(shell_test)
