# SPDX-License-Identifier: MIT
# The idle measuring program: CPU time and lateness of the system's polling
# waits on the real clock, with sleeping on and off, side by side.
add_executable(bench_display ${CMAKE_CURRENT_LIST_DIR}/bench_display.cpp)
target_link_libraries(bench_display PRIVATE tandemix_sys tandemix_host)
tandemix_warnings(bench_display)
