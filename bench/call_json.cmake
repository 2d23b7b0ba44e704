# Google Benchmark: reading a call's JSON text and decoding an update chunk
# (build/bench/call_json_bench).
if(TARGET kavro_shell_objs)
  add_executable(call_json_bench ${CMAKE_CURRENT_LIST_DIR}/call_json_bench.cpp)
  target_link_libraries(call_json_bench PRIVATE kavro_shell_objs benchmark::benchmark)
endif()
