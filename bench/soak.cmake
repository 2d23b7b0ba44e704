# Whole-program soak: the slope of the shell's anonymous memory while a page
# makes and closes menus, leaves documents full of menus and images, and
# makes bridge calls, run inside the e2e sandbox
# (tests/e2e/sandbox build/bench/soak_bench).
if(TARGET e2e_harness AND TARGET kavro)
  add_executable(soak_bench ${CMAKE_CURRENT_LIST_DIR}/soak_bench.cpp)
  target_link_libraries(soak_bench PRIVATE e2e_harness)
  target_compile_definitions(soak_bench PRIVATE KAVRO_BIN="$<TARGET_FILE:kavro>")
  add_dependencies(soak_bench kavro kavro-shell)
endif()
