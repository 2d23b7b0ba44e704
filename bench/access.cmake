# Cost of the command access test of one page call, and of building the
# application context with all its compiled patterns.
add_executable(access_bench ${CMAKE_CURRENT_LIST_DIR}/access_bench.cpp)
target_link_libraries(access_bench PRIVATE manifest kavro_build_config benchmark::benchmark_main)
