# bench_anim: the reader's decoding speed against ffmpeg's on the shared
# sample files, and COPY and BLACK frames against memcpy and memset, measured
# side by side in one run and printed as ratios.
#   build/release/bench/bench_anim [SHARED_FLI_DIR]
add_executable(bench_anim ${CMAKE_CURRENT_LIST_DIR}/bench_anim.cpp)
target_link_libraries(bench_anim PRIVATE tandemix_anim tandemix_sys benchmark::benchmark)
tandemix_warnings(bench_anim)
