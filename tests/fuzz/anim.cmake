# SPDX-License-Identifier: MIT
# fuzz_anim: arbitrary bytes as an FLI file, opened and read frame by frame
# through the reader onto guarded screens. Corpus and every input that ever
# failed: tests/fuzz/fuzz_anim/ (the failures in regressions/ also run in
# test_anim).
#   build/fuzz/tests/fuzz/fuzz_anim -max_total_time=900 tests/fuzz/fuzz_anim/corpus
tandemix_fuzz_target(fuzz_anim
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_anim.cpp ${CMAKE_CURRENT_LIST_DIR}/anim_harness.cpp
    LIBS tandemix_anim tandemix_sys)
