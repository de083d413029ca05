# SPDX-License-Identifier: MIT
# fuzz_round_trip: the input as a program that draws a film, written through
# the writer and read back through the reader, bit for bit, ring frame
# included. Corpus and every input that ever failed:
# tests/fuzz/fuzz_round_trip/ (test_write replays both).
#   build/fuzz/tests/fuzz/fuzz_round_trip -max_total_time=900 tests/fuzz/fuzz_round_trip/corpus
tandemix_fuzz_target(fuzz_round_trip
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_round_trip.cpp ${CMAKE_CURRENT_LIST_DIR}/round_trip.cpp
            ${CMAKE_CURRENT_LIST_DIR}/film.cpp
    LIBS tandemix_write tandemix_anim tandemix_sys)
# Coverage is counted where it tells the fuzzer about the writer: not in the
# harness's drawing of the film (its pixel loops), and not as compares in the
# writer's pixel loops (trace-cmp: pixel and cost values, none of them the
# input's). Counting them took two thirds of every input. Those pixel loops
# also go without UBSan's null, object-size and pointer-overflow checks, one
# per access to a row or to the plan of a row: ASan checks each of those
# accesses as well, and the three took a tenth of every input.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/film.cpp PROPERTIES COMPILE_OPTIONS
    -fno-sanitize-coverage=inline-8bit-counters,pc-table,indirect-calls,trace-cmp)
set_source_files_properties(${PROJECT_SOURCE_DIR}/write/brun.cpp ${PROJECT_SOURCE_DIR}/write/lc.cpp
    ${PROJECT_SOURCE_DIR}/write/scan.cpp TARGET_DIRECTORY tandemix_write PROPERTIES
    COMPILE_OPTIONS "-fno-sanitize-coverage=trace-cmp;-fno-sanitize=null,object-size,pointer-overflow")
