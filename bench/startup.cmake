# Whole-program start-up time and memory of the shell against bare_view, run
# inside the e2e sandbox (tests/e2e/sandbox build/bench/startup_bench).
if(TARGET e2e_harness AND TARGET bare_view AND TARGET kavro)
  add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
  target_link_libraries(startup_bench PRIVATE first_frame_bench)
  target_compile_definitions(startup_bench PRIVATE
    KAVRO_BIN="$<TARGET_FILE:kavro>"
    BARE_VIEW_BIN="$<TARGET_FILE:bare_view>")
  add_dependencies(startup_bench kavro kavro-shell bare_view)
endif()
