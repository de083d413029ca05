// SPDX-License-Identifier: MIT
// The display host of virtual time: records what every retrace showed while
// mode 13h was set. Each distinct picture (pixels and colour registers) is
// kept once; the retraces are kept as runs of consecutive frames that showed
// the same picture, so a long run costs memory only for what changes.
#pragma once

#include "platform/machine/machine.h"
#include "platform/video/display.h"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tandemix::platform {

struct Picture {
    std::array<std::uint8_t, VGA_PIXEL_BYTES> pixels;
    std::array<std::uint8_t, VGA_DAC_BYTES> dac;

    std::uint8_t pixel(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y * VGA_WIDTH + x)];
    }
    // Red, green and blue (0-63) of the pixel at x, y.
    std::array<std::uint8_t, 3> colour(int x, int y) const;
    friend bool operator==(const Picture&, const Picture&) = default;
};

class VirtualDisplay final : public DisplayHost, public Device {
public:
    // Retraces from `first_frame` on, `count` of them, all showing `picture`
    // (an index into pictures()).
    struct Run {
        std::uint64_t first_frame;
        std::uint64_t count;
        std::size_t picture;
    };
    // Mode 13h set (true) or left (false) at a machine time.
    struct ModeChange {
        std::uint64_t time_ns;
        bool vga;
    };

    explicit VirtualDisplay(Machine& machine) : machine_(machine) {}

    bool open_vga() override;
    void close_vga() override;
    void retrace(std::uint64_t first_frame, std::uint32_t count, const std::uint8_t* pixels,
                 const std::uint8_t* dac) override;

    // Every distinct picture, in the order first shown.
    const std::vector<Picture>& pictures() const { return pictures_; }
    const std::vector<Run>& runs() const { return runs_; }
    // Picture indices as shown, each change once (a picture that comes back
    // comes again).
    std::vector<std::size_t> sequence() const;
    // The picture of the latest retrace at or before `t_ns`; nothing before
    // the first, or when mode 13h was left after that retrace.
    const Picture* shown_at(std::uint64_t t_ns) const;
    // Machine time of the first retrace that showed picture `index`.
    std::optional<std::uint64_t> first_shown_ns(std::size_t index) const;
    std::uint64_t retrace_count() const;
    const std::vector<ModeChange>& mode_changes() const { return mode_changes_; }
    bool vga_open() const { return open_; }

private:
    std::size_t intern(const std::uint8_t* pixels, const std::uint8_t* dac);

    Machine& machine_;
    bool open_ = false;
    std::vector<Picture> pictures_;
    std::unordered_multimap<std::uint64_t, std::size_t> by_hash_;
    std::vector<Run> runs_;
    std::vector<ModeChange> mode_changes_;
};

} // namespace tandemix::platform
