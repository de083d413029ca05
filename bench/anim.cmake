# SPDX-License-Identifier: MIT
# bench_anim: what users run, side by side in one run, as ratios: the LC loop
# alone (bytes per nanosecond); `fli check`, ffmpeg and Pillow as whole
# processes over every FLI of a folder and four files built by the writer;
# COPY and BLACK frames against memcpy and memset; `fli check` with 2,000
# arguments against 200.
#   build/release/bench/bench_anim [--benchmark_* options] [--decode-only] [FLI_FOLDER]
add_executable(bench_anim ${CMAKE_CURRENT_LIST_DIR}/bench_anim.cpp)
target_link_libraries(bench_anim PRIVATE tandemix_write tandemix_anim tandemix_sys
                      benchmark::benchmark)
target_compile_definitions(bench_anim PRIVATE
    TANDEMIX_FLI_TOOL="$<TARGET_FILE:fli>"
    TANDEMIX_SHARED_FLI="${PROJECT_SOURCE_DIR}/../shared/fli")
add_dependencies(bench_anim fli)
tandemix_warnings(bench_anim)
