# SPDX-License-Identifier: MIT
# The voice driver's block reader under libFuzzer. Corpus in voc_reader/corpus,
# every input that ever failed in voc_reader/failures (test_sound replays both).
tandemix_fuzz_target(fuzz_voc_reader
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_voc_reader.cpp ${CMAKE_CURRENT_LIST_DIR}/voc_reader.cpp
    LIBS tandemix_virtual tandemix_platform)
