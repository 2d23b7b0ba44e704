# Construction time of the compiled-in application context.
add_executable(context_bench ${CMAKE_CURRENT_LIST_DIR}/context_bench.cpp)
target_link_libraries(context_bench PRIVATE manifest benchmark::benchmark_main)
