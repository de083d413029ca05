# SPDX-License-Identifier: MIT
# The voice driver's block reader under libFuzzer. Corpus in voc_reader/corpus,
# every input that ever failed in voc_reader/failures (test_sound replays both).
tandemix_fuzz_target(fuzz_voc_reader
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_voc_reader.cpp ${CMAKE_CURRENT_LIST_DIR}/voc_reader.cpp
    LIBS tandemix_virtual tandemix_platform)
# The sound card's resampler is counted for coverage but its compares are not
# traced: they are of sample positions and filter weights, none of them the
# input's bytes, and tracing them took half of every voice that changes rate.
set_source_files_properties(${PROJECT_SOURCE_DIR}/platform/sound/sample_converter.cpp
    TARGET_DIRECTORY tandemix_platform PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
