// SPDX-License-Identifier: MIT
// The VGA's colour registers and input status port, and the timing of its
// picture. Mode 13h scans 449 lines of 800 dots at 25.175 MHz: a frame lasts
// 359,200 dots, about 14.268 ms (70.086 Hz). Lines 0-399 show the picture;
// the 49 lines below are the vertical blanking interval, during which bit 3
// of the input status port reads 1 (about 1.56 ms of every frame). Frame k
// begins at k * 359,200 dots after the machine started; its retrace begins
// 400 lines later.
#pragma once

#include "platform/machine/idle.h"
#include "platform/machine/machine.h"
#include "platform/video/display.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tandemix::platform {

inline constexpr std::uint16_t PORT_DAC_READ_INDEX = 0x3C7;
inline constexpr std::uint16_t PORT_DAC_WRITE_INDEX = 0x3C8;
inline constexpr std::uint16_t PORT_DAC_DATA = 0x3C9;
inline constexpr std::uint16_t PORT_INPUT_STATUS = 0x3DA;
inline constexpr std::uint8_t STATUS_DISPLAY_DISABLED = 0x01;
inline constexpr std::uint8_t STATUS_VERTICAL_RETRACE = 0x08;

namespace vga_timing {

inline constexpr std::uint64_t DOT_CLOCK_HZ = 25'175'000;
inline constexpr std::uint64_t DOTS_PER_LINE = 800;
inline constexpr std::uint64_t VISIBLE_DOTS_PER_LINE = 640;
inline constexpr std::uint64_t LINES_PER_FRAME = 449;
inline constexpr std::uint64_t VISIBLE_LINES = 400;
inline constexpr std::uint64_t DOTS_PER_FRAME = DOTS_PER_LINE * LINES_PER_FRAME;

// Dots scanned from time 0 to `t_ns`, rounded down.
std::uint64_t dots_at(std::uint64_t t_ns);
// The first time at which `dots` dots have been scanned.
std::uint64_t time_of_dots(std::uint64_t dots);
// Start of the vertical retrace of frame `frame`.
std::uint64_t retrace_start_ns(std::uint64_t frame);
// The frame whose retrace is the latest to begin at or before `t_ns`, or
// nothing before the first retrace.
std::optional<std::uint64_t> last_retrace_frame(std::uint64_t t_ns);
bool in_retrace(std::uint64_t t_ns);
// The input status byte at `t_ns`.
std::uint8_t status_at(std::uint64_t t_ns);
// The next time after `t_ns` at which bit 3 changes.
std::uint64_t next_edge_ns(std::uint64_t t_ns);

} // namespace vga_timing

class Vga final : public Device {
public:
    // Maps the colour-register and status ports; the registers start at 0.
    Vga(Machine& machine, DisplayHost& display, Idle& idle);
    ~Vga() override;

    // Mode 13h on or off: the host is given the picture at every retrace
    // while it is on. A retrace that would show the picture the last one
    // showed need not wake a sleeping program: it is given late, at the end
    // of the sleep, with the count of retraces it stands for.
    void show_pictures(bool on);

    const std::array<std::uint8_t, VGA_DAC_BYTES>& dac() const { return dac_; }

private:
    std::uint8_t read_status();
    void write_index(std::uint8_t index);
    void set_read_index(std::uint8_t index);
    void write_data(std::uint8_t value);
    std::uint8_t read_data();
    void schedule_retrace(std::uint64_t frame);
    void on_retrace(std::uint64_t frame);
    // Display memory and the colour registers hold what the last retrace
    // showed: a retrace now would show nothing new.
    bool picture_unchanged() const;

    Machine& machine_;
    DisplayHost& display_;
    Idle& idle_;
    std::array<std::uint8_t, VGA_DAC_BYTES> dac_{};
    std::uint8_t write_entry_ = 0;
    std::uint8_t read_entry_ = 0;
    std::uint8_t write_component_ = 0;
    std::uint8_t read_component_ = 0;
    std::array<std::uint8_t, 3> pending_{};
    bool reading_mode_ = false;
    std::optional<EventQueue::Id> retrace_event_;
    std::vector<std::uint8_t> shown_pixels_; // empty before the first retrace
    std::array<std::uint8_t, VGA_DAC_BYTES> shown_dac_{};
};

} // namespace tandemix::platform
