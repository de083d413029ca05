# The voice driver's block reader under libFuzzer. Corpus in voc_reader/corpus,
# every input that ever failed in voc_reader/failures (test_sound replays both).
set(voc_reader_sources
    ${PROJECT_SOURCE_DIR}/platform/voc.cpp
    ${PROJECT_SOURCE_DIR}/platform/voice_driver.cpp
    ${PROJECT_SOURCE_DIR}/platform/sound_card.cpp
    ${PROJECT_SOURCE_DIR}/platform/machine.cpp
    ${PROJECT_SOURCE_DIR}/platform/memory.cpp
    ${PROJECT_SOURCE_DIR}/platform/dos.cpp
    ${PROJECT_SOURCE_DIR}/platform/dos_memory.cpp
    ${PROJECT_SOURCE_DIR}/platform/console.cpp
    ${PROJECT_SOURCE_DIR}/platform/shutdown.cpp
    ${PROJECT_SOURCE_DIR}/platform/clock.cpp
    ${PROJECT_SOURCE_DIR}/platform/events.cpp
    ${PROJECT_SOURCE_DIR}/platform/host/capture_audio.cpp)
add_executable(fuzz_voc_reader ${CMAKE_CURRENT_LIST_DIR}/fuzz_voc_reader.cpp
               ${CMAKE_CURRENT_LIST_DIR}/voc_reader.cpp ${voc_reader_sources})
target_include_directories(fuzz_voc_reader PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(fuzz_voc_reader PRIVATE -fsanitize=fuzzer,address,undefined
                       -fno-sanitize-recover=all)
target_link_options(fuzz_voc_reader PRIVATE -fsanitize=fuzzer,address,undefined)
tandemix_warnings(fuzz_voc_reader)
