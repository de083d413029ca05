// SPDX-License-Identifier: MIT
// The clock, keyboard and port services: the BIOS time-of-day (1Ah) and
// keyboard (16h) interrupts, the interval timer's channel 0, and one byte
// from or to an I/O port. The display services beside them in services.cpp
// belong to the Screen: sys/screen.h.
#pragma once

#include <cstdint>

namespace tandemix {

// Time since midnight in units of 1/256 of a BIOS clock tick: the tick count
// shifted left 8 bits plus 256 - h, h the interval timer's high count byte
// (1 at a tick's start; 256, the next tick's value, in its last 256 counts).
// Never decreases within a day.
std::uint32_t tmr_now();

// Waits for a key and returns it: scan code high, character low.
std::uint16_t kbd_wait_key();
// The waiting key without removing it, or 0 when none waits.
std::uint16_t kbd_peek_key();
// The BIOS shift-state byte.
std::uint16_t kbd_shift_state();

// One byte from or to an I/O port of the machine; an unmapped port reads FFh.
std::uint8_t sys_port_in(std::uint16_t port);
void sys_port_out(std::uint16_t port, std::uint8_t value);

} // namespace tandemix
