# Tests of the URL parser: the URL Standard's shared test cases and our own
# hostile-input cases (url_test), and agreement of our host checks with the
# WebKitGTK engine the shell embeds (url_webkit_test, under a virtual X
# display).
add_executable(url_test ${CMAKE_CURRENT_LIST_DIR}/url_test.cpp)
target_link_libraries(url_test PRIVATE framework_url nlohmann_json::nlohmann_json GTest::gtest_main)
target_compile_definitions(url_test PRIVATE
  KAVRO_URLTESTDATA="${CMAKE_SOURCE_DIR}/tests/data/url/urltestdata.json")
gtest_discover_tests(url_test TEST_PREFIX "url_test.")

add_executable(url_webkit_test ${CMAKE_CURRENT_LIST_DIR}/url_webkit_test.cpp)
target_link_libraries(url_webkit_test PRIVATE framework_url nlohmann_json::nlohmann_json
  PkgConfig::WEBKIT PkgConfig::GTK GTest::gtest_main)
find_program(KAVRO_XVFB_RUN xvfb-run)
if(KAVRO_XVFB_RUN)
  add_test(NAME url_webkit_test
    COMMAND ${KAVRO_TEST_LAUNCHER} ${KAVRO_XVFB_RUN} -a -s "-screen 0 1280x800x24"
            $<TARGET_FILE:url_webkit_test>)
  set_tests_properties(url_webkit_test PROPERTIES ENVIRONMENT "GDK_BACKEND=x11")
else()
  # Without a virtual display the test reports itself skipped and says why.
  add_test(NAME url_webkit_test COMMAND ${KAVRO_TEST_LAUNCHER} $<TARGET_FILE:url_webkit_test>)
  set_tests_properties(url_webkit_test PROPERTIES
    ENVIRONMENT "KAVRO_NO_XVFB_RUN=1")
endif()
set_tests_properties(url_webkit_test PROPERTIES
  TIMEOUT 120
  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
