# SPDX-License-Identifier: MIT
add_executable(bench_sound ${CMAKE_CURRENT_LIST_DIR}/bench_sound.cpp)
target_link_libraries(bench_sound PRIVATE tandemix_host)
tandemix_warnings(bench_sound)
