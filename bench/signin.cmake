# Process wall time of `kavro --kavro-signin-state` against `secret-tool
# lookup` of the same item, with the keyring of tests/e2e/sandbox
# (tests/e2e/sandbox build/bench/signin_state_bench).
if(TARGET kavro)
  add_executable(signin_state_bench ${CMAKE_CURRENT_LIST_DIR}/signin_state_bench.cpp)
  target_link_libraries(signin_state_bench PRIVATE shared_signin kavro_core)
  target_compile_definitions(signin_state_bench PRIVATE KAVRO_BIN="$<TARGET_FILE:kavro>")
  add_dependencies(signin_state_bench kavro)
endif()

# Start-up signed in against signed out, with a stand-in service that makes
# each new connection and each request a round trip late
# (tests/e2e/sandbox build/bench/signin_startup_bench).
if(TARGET e2e_harness AND TARGET kavro)
  add_executable(signin_startup_bench ${CMAKE_CURRENT_LIST_DIR}/signin_startup_bench.cpp)
  target_link_libraries(signin_startup_bench PRIVATE first_frame_bench shared_signin kavro_core)
  target_compile_definitions(signin_startup_bench PRIVATE KAVRO_BIN="$<TARGET_FILE:kavro>")
  add_dependencies(signin_startup_bench kavro kavro-shell)
endif()
