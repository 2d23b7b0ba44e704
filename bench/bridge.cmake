# The command bridge's round trip through the real application against a bare
# WebKit message handler, in one process (xvfb-run -a build/bench/bridge_bench).
if(TARGET kavro_shell_objs)
  add_executable(bridge_bench ${CMAKE_CURRENT_LIST_DIR}/bridge_bench.cpp)
  target_link_libraries(bridge_bench PRIVATE bench_view)
endif()
