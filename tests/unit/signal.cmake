# Signal connections on plain GIO objects (no display needed).
add_executable(signal_test ${CMAKE_CURRENT_LIST_DIR}/signal_test.cpp)
# framework_url: the lowest target that exposes framework/ (signal.h is a
# header of its own, needing only GObject).
target_link_libraries(signal_test PRIVATE framework_url PkgConfig::GLIB GTest::gtest_main)
gtest_discover_tests(signal_test TEST_PREFIX "signal_test.")
