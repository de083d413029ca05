# SPDX-License-Identifier: MIT
add_executable(bench_write ${CMAKE_CURRENT_LIST_DIR}/bench_write.cpp)
target_link_libraries(bench_write PRIVATE tandemix_write)
tandemix_warnings(bench_write)
