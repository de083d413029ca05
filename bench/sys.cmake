# SPDX-License-Identifier: MIT
add_executable(bench_sys ${CMAKE_CURRENT_LIST_DIR}/bench_sys.cpp)
target_link_libraries(bench_sys PRIVATE tandemix_sys benchmark::benchmark)
tandemix_warnings(bench_sys)
