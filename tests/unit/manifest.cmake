# Tests of the compiled-in application context and of the framework's
# semantic version and asset table code it relies on.
add_executable(manifest_test ${CMAKE_CURRENT_LIST_DIR}/manifest_test.cpp)
target_link_libraries(manifest_test PRIVATE manifest PkgConfig::BROTLIENC GTest::gtest_main)
target_compile_definitions(manifest_test PRIVATE
  KAVRO_MANIFEST_DIR="${CMAKE_SOURCE_DIR}/manifest")
gtest_discover_tests(manifest_test)
