# The judge of sanitizer reports (the e2e harness uses it too) and, in the
# sanitized build (KAVRO_SANITIZE), the launcher of every test program:
# sanitizer_check gives it the options, collects each process's report in a
# file of its own and fails the test on a fault.
add_library(sanitizer_report STATIC ${CMAKE_CURRENT_LIST_DIR}/report.cpp)
target_compile_definitions(sanitizer_report
  PRIVATE KAVRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KAVRO_BINARY_DIR="${PROJECT_BINARY_DIR}"
  PUBLIC KAVRO_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_LIST_DIR}/lsan.supp")

set(KAVRO_TEST_LAUNCHER "")
if(KAVRO_SANITIZE)
  add_executable(sanitizer_check ${CMAKE_CURRENT_LIST_DIR}/check.cpp)
  target_link_libraries(sanitizer_check PRIVATE sanitizer_report)
  set_target_properties(sanitizer_check PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  set(KAVRO_TEST_LAUNCHER ${PROJECT_BINARY_DIR}/tests/sanitizer_check)
  # Test programs made from here on run under it, gtest_discover_tests'
  # listing included (it uses this property of each target).
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KAVRO_TEST_LAUNCHER})
endif()

# Every executable in DIRECTORY is built after the launcher, which the
# listing of its tests needs at build time.
function(kavro_tests_need_launcher directory)
  if(NOT KAVRO_SANITIZE)
    return()
  endif()
  get_property(_targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_t IN LISTS _targets)
    get_target_property(_type ${_t} TYPE)
    if(_type STREQUAL "EXECUTABLE" AND NOT _t STREQUAL "sanitizer_check")
      add_dependencies(${_t} sanitizer_check)
    endif()
  endforeach()
endfunction()
