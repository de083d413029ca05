// SPDX-License-Identifier: MIT
// The card's digitized-sound part, the DSP, as the card stand-in answers it
// and the kit (card functions, voice driver) drives it.
//
// Ports, from the card's base port:
//   +6h  write  reset: 1 then 0; the DSP then offers AAh to read
//   +Ah  read   data byte
//   +Ch  write  command: D1h speaker on, D3h speaker off, E1h version (two
//               bytes follow), F2h raise the interrupt once
//        read   bit 7 clear: ready for a command
//   +Eh  read   bit 7 set: a data byte waits; reading acknowledges the interrupt
#pragma once

#include <cstdint>

namespace tandemix::platform {

// Port offsets from the base port.
inline constexpr std::uint16_t DSP_RESET = 0x6;
inline constexpr std::uint16_t DSP_READ_DATA = 0xA;
inline constexpr std::uint16_t DSP_COMMAND = 0xC;
inline constexpr std::uint16_t DSP_READ_STATUS = 0xE;

// Bit 7 of the command and read-status ports.
inline constexpr std::uint8_t DSP_STATUS_BIT = 0x80;

// The byte a reset offers.
inline constexpr std::uint8_t DSP_READY = 0xAA;

// Commands.
inline constexpr std::uint8_t DSP_SPEAKER_ON = 0xD1;
inline constexpr std::uint8_t DSP_SPEAKER_OFF = 0xD3;
inline constexpr std::uint8_t DSP_VERSION = 0xE1;
inline constexpr std::uint8_t DSP_RAISE_INTERRUPT = 0xF2;

} // namespace tandemix::platform
