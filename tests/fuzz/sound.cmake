# The voice driver's block reader under libFuzzer. Corpus in voc_reader/corpus,
# every input that ever failed in voc_reader/failures (test_sound replays both).
add_executable(fuzz_voc_reader ${CMAKE_CURRENT_LIST_DIR}/fuzz_voc_reader.cpp
               ${CMAKE_CURRENT_LIST_DIR}/voc_reader.cpp)
target_include_directories(fuzz_voc_reader PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(fuzz_voc_reader PRIVATE -fsanitize=fuzzer,address,undefined
                       -fno-sanitize-recover=all)
target_link_options(fuzz_voc_reader PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_voc_reader PRIVATE tandemix_virtual tandemix_platform)
tandemix_warnings(fuzz_voc_reader)
