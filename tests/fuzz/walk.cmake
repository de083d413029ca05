# SPDX-License-Identifier: MIT
# fuzz_walk: arbitrary bytes as an FLI file, walked by the file walk of
# `fli info` and `fli check` (the tandemix_walk library the tool links) and held
# against a model of the reader's rules. Corpus and every input that ever
# failed: tests/fuzz/fuzz_walk/ (test_walk replays both).
#   build/fuzz/tests/fuzz/fuzz_walk -max_total_time=900 tests/fuzz/fuzz_walk/corpus
tandemix_fuzz_target(fuzz_walk
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_walk.cpp ${CMAKE_CURRENT_LIST_DIR}/walk_harness.cpp
    LIBS tandemix_walk)
