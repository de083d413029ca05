# SPDX-License-Identifier: MIT
# bench_api: the C++ API against the library's own calls, reading and writing
# (goal: within 1.1x). bench_api.py, run by Debian's Python on the module of
# the same build: reading through tandemix against Pillow (goal: 5x Pillow's
# frames a second), writing the four sequences from Python against the C++
# API (goal: within 1.3x).
#   build/release/bench/bench_api [ROUNDS] [FLI_FOLDER]
#   /usr/bin/python3 bench/bench_api.py build/release [ROUNDS] [FLI_FOLDER]
add_executable(bench_api ${CMAKE_CURRENT_LIST_DIR}/bench_api.cpp)
target_link_libraries(bench_api PRIVATE tandemix_api tandemix_write tandemix_anim tandemix_sys)
target_compile_definitions(bench_api PRIVATE
    TANDEMIX_SHARED_FLI="${PROJECT_SOURCE_DIR}/../shared/fli")
tandemix_warnings(bench_api)
