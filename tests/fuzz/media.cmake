# SPDX-License-Identifier: MIT
# fuzz_media: arbitrary bytes as an image for `fli make`, read as the tool
# reads it (libpng for a PNG, else ffmpeg's libraries, stopping at damage and
# taking it). Seeds (small GIFs, JPEGs and PNGs, whole, cut and damaged) and
# every input that ever failed: tests/fuzz/fuzz_media/ (test_media replays
# both).
#   build/fuzz/tests/fuzz/fuzz_media -max_total_time=900 tests/fuzz/fuzz_media/corpus
find_package(PNG REQUIRED)
tandemix_fuzz_target(fuzz_media
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_media.cpp ${CMAKE_CURRENT_LIST_DIR}/media_harness.cpp
            ${PROJECT_SOURCE_DIR}/tools/fli/images.cpp ${PROJECT_SOURCE_DIR}/tools/fli/tool_error.cpp
    LIBS tandemix_media tandemix_output PNG::PNG)
