# SPDX-License-Identifier: MIT
# fuzz_flc: arbitrary bytes as an FLC (or FLI) file, decoded frame by frame by
# the host-side reader of anim_flc/. Corpus and every input that ever failed:
# tests/fuzz/fuzz_flc/ (replayed by test_flc).
#   build/fuzz/tests/fuzz/fuzz_flc -max_total_time=600 tests/fuzz/fuzz_flc/corpus
tandemix_fuzz_target(fuzz_flc
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_flc.cpp ${CMAKE_CURRENT_LIST_DIR}/flc_harness.cpp
    LIBS tandemix_flc)
