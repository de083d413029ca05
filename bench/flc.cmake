# bench_flc: the FLC decoder alone against ffmpeg, frames per second side by
# side in one run, over ../shared/flc (or the folder given) and a 640 x 480
# file from the writer.
#   build/release/bench/bench_flc [FLC_FOLDER]
add_executable(bench_flc ${CMAKE_CURRENT_LIST_DIR}/bench_flc.cpp)
target_link_libraries(bench_flc PRIVATE tandemix_flc)
target_compile_definitions(bench_flc PRIVATE
    TANDEMIX_SHARED_FLC="${PROJECT_SOURCE_DIR}/../shared/flc")
tandemix_warnings(bench_flc)
