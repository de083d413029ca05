// SPDX-License-Identifier: MIT
// A machine in virtual time with a capturing sound card, the kit brought up
// as the front end does it, and a voice file on disk opened through DOS.
#pragma once

#include "platform/sound/sound_card.h"
#include "platform/sound/voice_driver.h"
#include "platform/virtual/capture_audio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"
#include "tests/support/voc_builder.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tandemix::test {

inline constexpr std::uint64_t MS = 1'000'000;

class VoicePlayer {
public:
    explicit VoicePlayer(platform::MachineConfig config = {}, bool host_device = true);

    // Sets sb_base_port, checks the card, scans its interrupt and starts the
    // driver with `units` of 4 KB; returns the driver's answer.
    std::uint16_t bring_up(std::uint16_t units = 16);
    // Writes `bytes` to a file and opens it read-only through DOS.
    std::int16_t open(const Bytes& bytes);
    // Opens `bytes` and hands the handle to the driver.
    std::uint16_t play(const Bytes& bytes);

    std::uint16_t status();
    // Moves the clock to `ns` in steps of `step_ns`, delivering events at
    // each, and notes every change of voice_status.
    void run_to(std::uint64_t ns, std::uint64_t step_ns = MS);
    // Runs until voice_status reads 0 or `limit_ns`; returns the time it read 0.
    std::uint64_t run_to_end(std::uint64_t limit_ns = 600'000 * MS, std::uint64_t step_ns = MS);
    std::uint64_t now() { return t.clock().peek_ns(); }

    TestMachine t;
    TempDir dir;
    platform::CaptureAudio* audio = nullptr;
    platform::SegOff status_word{};
    // (time, value) of every change of voice_status seen by run_to.
    std::vector<std::pair<std::uint64_t, std::uint16_t>> changes;

private:
    int files_ = 0;
};

} // namespace tandemix::test
