# What the in-process bridge benchmarks share (bench_view.h): runs of a bench
# page, the shell's main window and a bare WebKit window.
if(TARGET kavro_shell_objs)
  add_library(bench_view STATIC ${CMAKE_CURRENT_LIST_DIR}/bench_view.cpp)
  target_link_libraries(bench_view PUBLIC kavro_shell_objs)
endif()
