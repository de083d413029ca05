# SPDX-License-Identifier: MIT
# bench_seek: `fli play`'s random seeks (viewer/'s frame index) in a 400-frame
# file built by the writer, against decoding from the start, side by side.
#   build/release/bench/bench_seek
add_executable(bench_seek ${CMAKE_CURRENT_LIST_DIR}/bench_seek.cpp)
target_link_libraries(bench_seek PRIVATE tandemix_viewer tandemix_flc)
tandemix_warnings(bench_seek)
