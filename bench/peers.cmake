# SPDX-License-Identifier: MIT
# bench_peers: the player (and bench_player for its frame lateness) against
# ffplay and mpv on one built animation and voice, under Xvfb and on SDL's
# dummy video: CPU share, wake-ups, ratios, load average.
#   build/default/bench/bench_peers [ROUNDS]
add_executable(bench_peers ${CMAKE_CURRENT_LIST_DIR}/bench_peers.cpp)
target_link_libraries(bench_peers PRIVATE tandemix_write tandemix_anim tandemix_sys
                      tandemix_platform)
target_compile_definitions(bench_peers PRIVATE
    TANDEMIX_PLAYER="$<TARGET_FILE:tandemix>"
    TANDEMIX_BENCH_PLAYER="$<TARGET_FILE:bench_player>")
add_dependencies(bench_peers tandemix bench_player)
tandemix_warnings(bench_peers)
