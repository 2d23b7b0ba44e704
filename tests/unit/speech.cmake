# Tests of the speech commands with a recording stand-in for the speech
# client, and of the page script's build settings.
add_executable(speech_test
  ${CMAKE_CURRENT_LIST_DIR}/speech_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_script_test.cpp
)
target_link_libraries(speech_test PRIVATE kavro_shell_objs GTest::gtest_main)
gtest_discover_tests(speech_test)
