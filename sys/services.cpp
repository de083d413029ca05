// SPDX-License-Identifier: MIT
// Display mode, colour registers, retrace, clock and keyboard: the BIOS
// interrupts 10h, 1Ah and 16h and the VGA and timer ports.
#include "sys/services.h"

#include "sys/regs.h"
#include "sys/screen.h"

namespace tandemix {

namespace {

constexpr std::uint16_t FLAG_ZERO = 0x0040;
constexpr std::uint16_t PIT_COMMAND = 0x43;
constexpr std::uint16_t PIT_CHANNEL_0 = 0x40;
constexpr std::uint16_t IO_DELAY_PORT = 0x80; // the POST diagnostic port, free to touch

std::uint16_t bios(std::uint8_t number, std::uint16_t ax, LocalRecord<RegBlock>& r)
{
    r->ax = ax;
    return sys_intcall(number, r.far(), r.far());
}

} // namespace

std::uint8_t sys_port_in(std::uint16_t port)
{
    return platform::machine().port_in(port);
}

void sys_port_out(std::uint16_t port, std::uint8_t value)
{
    platform::machine().port_out(port, value);
}

std::uint16_t scr_get_mode()
{
    LocalRecord<RegBlock> r;
    bios(0x10, 0x0F00, r);
    return r->al();
}

void scr_set_mode(std::uint16_t mode)
{
    LocalRecord<RegBlock> r;
    bios(0x10, mode, r);
}

void scr_wait_retrace_start()
{
    while ((sys_port_in(VGA_INPUT_STATUS) & VGA_RETRACE_BIT) == 0) {
    }
}

void scr_wait_retrace_end()
{
    while ((sys_port_in(VGA_INPUT_STATUS) & VGA_RETRACE_BIT) != 0) {
    }
}

void scr_set_colors(std::uint16_t first, std::uint16_t count, FarPtr rgb)
{
    // More entries than the registers hold: none are set.
    if (count > 256) {
        return;
    }
    const std::uint8_t* bytes = far_bytes(rgb, static_cast<std::uint32_t>(count) * 3u);
    for (std::uint16_t i = 0; i < count; ++i) {
        sys_port_out(VGA_DAC_WRITE_INDEX, static_cast<std::uint8_t>((first + i) & 0xFF));
        for (int c = 0; c < 3; ++c) {
            sys_port_in(IO_DELAY_PORT);
            sys_port_out(VGA_DAC_DATA, bytes[3 * i + static_cast<std::uint32_t>(c)]);
        }
    }
}

std::uint32_t tmr_now()
{
    LocalRecord<RegBlock> r;
    bios(0x1A, 0x0000, r);
    std::uint32_t ticks = (static_cast<std::uint32_t>(r->cx) << 16) | r->dx;
    sys_port_out(PIT_COMMAND, 0x00); // latch channel 0
    sys_port_in(PIT_CHANNEL_0);      // low byte
    std::uint8_t high = sys_port_in(PIT_CHANNEL_0);
    // 256 - h runs from 1 (count 65,535, the tick's start) to 256 (the last
    // 256 counts). Added rather than masked, the 256 carries into the tick
    // that is about to begin: masked to 0 it would put the clock back by
    // almost a whole tick for the last 1/256 of every tick.
    return (ticks << 8) + (256u - high);
}

std::uint16_t kbd_wait_key()
{
    LocalRecord<RegBlock> r;
    bios(0x16, 0x0000, r);
    return r->ax;
}

std::uint16_t kbd_peek_key()
{
    LocalRecord<RegBlock> r;
    if ((bios(0x16, 0x0100, r) & FLAG_ZERO) != 0) {
        return 0;
    }
    return r->ax;
}

std::uint16_t kbd_shift_state()
{
    LocalRecord<RegBlock> r;
    bios(0x16, 0x0200, r);
    return r->al();
}

} // namespace tandemix
