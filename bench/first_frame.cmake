# What the whole-program start-up benchmarks share (first_frame.h): the
# first-frame panel page and ending a program's process tree.
if(TARGET e2e_harness)
  add_library(first_frame_bench STATIC ${CMAKE_CURRENT_LIST_DIR}/first_frame.cpp)
  target_link_libraries(first_frame_bench PUBLIC e2e_harness)
endif()
