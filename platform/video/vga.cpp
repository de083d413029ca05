// SPDX-License-Identifier: MIT
// The VGA's colour registers (DAC) and input status port.
//
//   port  dir    meaning
//   3C7h  write  read index: the entry that 3C9h reads from next
//   3C7h  read   DAC state: 3 after a read index was set, 0 after a write index
//   3C8h  write  write index: the entry that 3C9h writes to next
//   3C8h  read   the current write index
//   3C9h  write  red, green, blue of the write entry, 6 bits each (upper bits
//                dropped); the entry takes all three after the third write
//                and the index then moves on (255 wraps to 0)
//   3C9h  read   red, green, blue of the read entry; the index moves on after
//                the third read
//   3DAh  read   input status 1: bit 0 display disabled (horizontal or
//                vertical blanking), bit 3 vertical retrace; other bits 0
//
// Setting either index starts a new triple.
#include "platform/video/vga.h"

#include <cstring>

namespace tandemix::platform {

namespace vga_timing {

namespace {
constexpr std::uint64_t NS_PER_S = 1'000'000'000;
constexpr std::uint64_t RETRACE_DOT = VISIBLE_LINES * DOTS_PER_LINE;
} // namespace

std::uint64_t dots_at(std::uint64_t t_ns)
{
    return (t_ns / NS_PER_S) * DOT_CLOCK_HZ + (t_ns % NS_PER_S) * DOT_CLOCK_HZ / NS_PER_S;
}

std::uint64_t time_of_dots(std::uint64_t dots)
{
    std::uint64_t rest = (dots % DOT_CLOCK_HZ) * NS_PER_S;
    return (dots / DOT_CLOCK_HZ) * NS_PER_S + (rest + DOT_CLOCK_HZ - 1) / DOT_CLOCK_HZ;
}

std::uint64_t retrace_start_ns(std::uint64_t frame)
{
    return time_of_dots(frame * DOTS_PER_FRAME + RETRACE_DOT);
}

std::optional<std::uint64_t> last_retrace_frame(std::uint64_t t_ns)
{
    std::uint64_t dots = dots_at(t_ns);
    if (dots < RETRACE_DOT) {
        return std::nullopt;
    }
    return (dots - RETRACE_DOT) / DOTS_PER_FRAME;
}

bool in_retrace(std::uint64_t t_ns)
{
    return dots_at(t_ns) % DOTS_PER_FRAME >= RETRACE_DOT;
}

std::uint8_t status_at(std::uint64_t t_ns)
{
    std::uint64_t dot = dots_at(t_ns) % DOTS_PER_FRAME;
    if (dot >= RETRACE_DOT) {
        return STATUS_VERTICAL_RETRACE | STATUS_DISPLAY_DISABLED;
    }
    return dot % DOTS_PER_LINE >= VISIBLE_DOTS_PER_LINE ? STATUS_DISPLAY_DISABLED : 0;
}

std::uint64_t next_edge_ns(std::uint64_t t_ns)
{
    std::uint64_t dots = dots_at(t_ns);
    std::uint64_t frame = dots / DOTS_PER_FRAME;
    if (dots % DOTS_PER_FRAME < RETRACE_DOT) {
        return time_of_dots(frame * DOTS_PER_FRAME + RETRACE_DOT);
    }
    return time_of_dots((frame + 1) * DOTS_PER_FRAME);
}

} // namespace vga_timing

Vga::Vga(Machine& machine, DisplayHost& display, Idle& idle)
    : machine_(machine), display_(display), idle_(idle)
{
    idle_.set_edge_source(vga_timing::next_edge_ns);
    machine_.map_port(
        PORT_DAC_READ_INDEX, [this] { return static_cast<std::uint8_t>(reading_mode_ ? 3 : 0); },
        [this](std::uint8_t v) { set_read_index(v); });
    machine_.map_port(
        PORT_DAC_WRITE_INDEX, [this] { return write_entry_; },
        [this](std::uint8_t v) { write_index(v); });
    machine_.map_port(
        PORT_DAC_DATA, [this] { return read_data(); }, [this](std::uint8_t v) { write_data(v); });
    machine_.map_port(PORT_INPUT_STATUS, [this] { return read_status(); }, {});
}

Vga::~Vga()
{
    if (retrace_event_) {
        machine_.events().cancel(*retrace_event_);
    }
}

std::uint8_t Vga::read_status()
{
    idle_.reading(Reading::status);
    std::uint64_t now = machine_.read_clock();
    // A poll woken late past the edge it slept toward sees the edge, as it
    // would have polling: a retrace slept through is not missed.
    return vga_timing::status_at(idle_.passed_edge().value_or(now));
}

void Vga::write_index(std::uint8_t index)
{
    write_entry_ = index;
    write_component_ = 0;
    reading_mode_ = false;
}

void Vga::set_read_index(std::uint8_t index)
{
    read_entry_ = index;
    read_component_ = 0;
    reading_mode_ = true;
}

void Vga::write_data(std::uint8_t value)
{
    pending_[write_component_] = static_cast<std::uint8_t>(value & 0x3F);
    if (++write_component_ < 3) {
        return;
    }
    std::uint32_t at = write_entry_ * 3u;
    dac_[at] = pending_[0];
    dac_[at + 1] = pending_[1];
    dac_[at + 2] = pending_[2];
    write_component_ = 0;
    ++write_entry_;
}

std::uint8_t Vga::read_data()
{
    std::uint8_t value = dac_[read_entry_ * 3u + read_component_];
    if (++read_component_ == 3) {
        read_component_ = 0;
        ++read_entry_;
    }
    return value;
}

void Vga::show_pictures(bool on)
{
    if (retrace_event_) {
        machine_.events().cancel(*retrace_event_);
        retrace_event_.reset();
    }
    shown_pixels_.clear();
    if (on) {
        auto last = vga_timing::last_retrace_frame(machine_.clock().peek_ns());
        schedule_retrace(last ? *last + 1 : 0);
    }
}

void Vga::schedule_retrace(std::uint64_t frame)
{
    retrace_event_ = machine_.events().schedule(
        vga_timing::retrace_start_ns(frame), [this, frame](std::uint64_t) { on_retrace(frame); },
        [this] { return picture_unchanged(); });
}

bool Vga::picture_unchanged() const
{
    return !shown_pixels_.empty() &&
           std::memcmp(shown_pixels_.data(), machine_.memory().at(VGA_SEGMENT, 0, VGA_PIXEL_BYTES),
                       VGA_PIXEL_BYTES) == 0 &&
           shown_dac_ == dac_;
}

void Vga::on_retrace(std::uint64_t frame)
{
    // Every retrace since `frame` that no platform call came between showed
    // the same picture: display memory as it is now.
    std::uint64_t last = vga_timing::last_retrace_frame(machine_.clock().peek_ns()).value_or(frame);
    if (last < frame) {
        last = frame;
    }
    retrace_event_.reset();
    schedule_retrace(last + 1);
    const std::uint8_t* pixels = machine_.memory().at(VGA_SEGMENT, 0, VGA_PIXEL_BYTES);
    shown_pixels_.assign(pixels, pixels + VGA_PIXEL_BYTES);
    shown_dac_ = dac_;
    display_.retrace(frame, static_cast<std::uint32_t>(last - frame + 1), pixels, dac_.data());
}

} // namespace tandemix::platform
