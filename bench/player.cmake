# SPDX-License-Identifier: MIT
add_executable(bench_player ${CMAKE_CURRENT_LIST_DIR}/bench_player.cpp)
target_link_libraries(bench_player PRIVATE tandemix_anim tandemix_sys tandemix_host)
target_compile_definitions(bench_player PRIVATE TANDEMIX_DEMO_DIR="${PROJECT_BINARY_DIR}/demo")
tandemix_warnings(bench_player)
