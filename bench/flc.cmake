# SPDX-License-Identifier: MIT
# bench_flc: the FLC reading path against ffmpeg and Pillow, side by side in
# one run, over ../shared/flc (or the folder given) and three files built by
# the writer: the decoder alone, and `fli check` as a whole process.
#   build/release/bench/bench_flc [--decoder-only | --check-only] [--keep] [FLC_FOLDER]
add_executable(bench_flc ${CMAKE_CURRENT_LIST_DIR}/bench_flc.cpp)
target_link_libraries(bench_flc PRIVATE tandemix_flc)
target_compile_definitions(bench_flc PRIVATE
    TANDEMIX_FLI_TOOL="$<TARGET_FILE:fli>"
    TANDEMIX_SHARED_FLC="${PROJECT_SOURCE_DIR}/../shared/flc")
add_dependencies(bench_flc fli)
tandemix_warnings(bench_flc)
