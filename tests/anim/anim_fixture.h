// SPDX-License-Identifier: MIT
// A machine in virtual time with a guarded 320 x 200 memory Screen: the image
// and the Palette each sit at the start of a block whose rest is filled with a
// guard pattern, so that a write past either shows.
#pragma once

#include "anim/decode.h"
#include "anim/fli.h"
#include "sys/screen.h"
#include "tests/support/fli_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

#include <cstdint>
#include <string>

namespace tandemix::test {

inline constexpr std::uint8_t GUARD = 0xA5;
// What lies in memory right after a body that `decode` hands over.
inline constexpr std::uint8_t POISON = 0x05;

class AnimFixture {
public:
    explicit AnimFixture(platform::MachineConfig config = {},
                         std::uint64_t boot_time_of_day_ns = 0);

    TestMachine& t() { return t_; }
    FarPtr screen() const { return screen_; }
    std::uint8_t* pixels();
    std::uint8_t* palette();
    void fill(std::uint8_t pixel, std::uint8_t colour);
    // True while nothing past the image or the Palette has changed.
    bool guards_intact();

    // Decodes one frame record (FrameHeader and body) onto the screen the way
    // the reader hands it over: the header on the stack area with `size`
    // holding the body's length.
    void decode(const Bytes& record, std::uint16_t to_display = 0);
    void decode(const Bytes& record, FarPtr screen, std::uint16_t to_display,
                const FrameObserver* observer = nullptr);

    // Writes `bytes` to a file of the fixture's folder; its name in DOS memory.
    FarPtr file(const std::string& name, const std::string& bytes);
    const TempDir& dir() const { return dir_; }

private:
    TestMachine t_;
    TempDir dir_;
    FarPtr screen_;
    FarPtr image_block_;
    FarPtr palette_block_;
};

} // namespace tandemix::test
