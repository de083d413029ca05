# SPDX-License-Identifier: MIT
# bench_reading: what `fli check` costs the stand-in per frame on the shared
# sample files: host reads, DOS memory walk steps and allocations, clock
# readings, and its time against plain reads of the same files.
#   build/release/bench/bench_reading [SHARED_FLI_DIR] [PASSES]
add_executable(bench_reading ${CMAKE_CURRENT_LIST_DIR}/bench_reading.cpp)
target_link_libraries(bench_reading PRIVATE tandemix_walk tandemix_virtual tandemix_platform)
tandemix_warnings(bench_reading)
