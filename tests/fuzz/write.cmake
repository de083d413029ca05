# SPDX-License-Identifier: MIT
# fuzz_round_trip: the input as a program that draws a film, written through
# the writer and read back through the reader, bit for bit, ring frame
# included. Corpus and every input that ever failed:
# tests/fuzz/fuzz_round_trip/ (test_write replays both).
#   build/fuzz/tests/fuzz/fuzz_round_trip -max_total_time=900 tests/fuzz/fuzz_round_trip/corpus
tandemix_fuzz_target(fuzz_round_trip
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_round_trip.cpp ${CMAKE_CURRENT_LIST_DIR}/round_trip.cpp
    LIBS tandemix_write tandemix_anim tandemix_sys)
