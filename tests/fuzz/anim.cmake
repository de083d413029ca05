# fuzz_anim: arbitrary bytes as an FLI file, opened and read frame by frame
# through the reader onto guarded screens. Corpus and every input that ever
# failed: tests/fuzz/fuzz_anim/ (the failures in regressions/ also run in
# test_anim).
#   build/fuzz/tests/fuzz/fuzz_anim -max_total_time=900 tests/fuzz/fuzz_anim/corpus
add_executable(fuzz_anim ${CMAKE_CURRENT_LIST_DIR}/fuzz_anim.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/anim_harness.cpp)
target_include_directories(fuzz_anim PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(fuzz_anim PRIVATE -fsanitize=fuzzer,address,undefined
                       -fno-sanitize-recover=all)
target_link_options(fuzz_anim PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_anim PRIVATE tandemix_anim tandemix_sys)
tandemix_warnings(fuzz_anim)
