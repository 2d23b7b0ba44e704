# A 64 MiB self-update stream and large page calls through the real
# application against a bare WebKit handler that takes the text across, in
# one process (xvfb-run -a build/bench/update_bench).
if(TARGET kavro_shell_objs)
  add_executable(update_bench ${CMAKE_CURRENT_LIST_DIR}/update_bench.cpp)
  target_link_libraries(update_bench PRIVATE bench_view)
endif()
