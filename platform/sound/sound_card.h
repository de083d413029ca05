// SPDX-License-Identifier: MIT
// The Sound Blaster stand-in: a card whose digitized-sound part (the DSP)
// answers at base port 220h when a host audio device can be opened, and
// raises its interrupt on line 7. The kit's card functions and its settings
// words live here too. The DSP's ports and commands: platform/sound/dsp.h.
#pragma once

#include "platform/machine/events.h"
#include "platform/machine/machine.h"
#include "platform/sound/audio_host.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace tandemix::platform {

inline constexpr std::uint16_t CARD_DIGITAL_SOUND = 0x0004;
inline constexpr std::uint16_t SB_CARD_PORT = 0x220;
inline constexpr std::uint8_t SB_CARD_IRQ = 7;

// The vector that interrupt line `line` (0-7) reaches.
constexpr std::uint8_t irq_vector(std::uint16_t line)
{
    return static_cast<std::uint8_t>(0x08 + (line & 7));
}

class SoundCard : public Device {
public:
    // Maps the DSP ports unless the machine has no card.
    SoundCard(Machine& machine, std::unique_ptr<AudioHost> host);
    ~SoundCard() override;

    AudioHost& host() { return *host_; }
    // The DSP answers: the machine has a card and the host a device.
    bool answers();

    // Raises the card's interrupt at `due_ns`: the handler at the vector of
    // line 7 runs then, at a platform-call boundary. Nothing happens when the
    // machine's card has no interrupt.
    EventQueue::Id raise_interrupt_at(std::uint64_t due_ns);
    // The time the interrupt being served was due at.
    std::uint64_t interrupt_due_ns() const { return interrupt_due_ns_; }

private:
    void reset(std::uint8_t value);
    void command(std::uint8_t value);

    Machine& machine_;
    std::unique_ptr<AudioHost> host_;
    int probed_ = -1; // -1 not yet, 0 no device, 1 a device
    std::uint8_t last_reset_ = 0;
    std::deque<std::uint8_t> data_;
    std::uint64_t interrupt_due_ns_ = 0;
};

// Installs the card with its host adaptor on `machine`.
SoundCard& install_sound_card(Machine& machine, std::unique_ptr<AudioHost> host);

// The kit's settings words in the program's static data.
SegOff sb_base_port_word();
SegOff sb_irq_line_word();

// CARD_DIGITAL_SOUND when a DSP answers its reset at sb_base_port, else 0.
std::uint16_t card_check();
// Makes the card at sb_base_port raise an interrupt and returns the line that
// carried it (2, 3, 5 or 7), also stored in sb_irq_line; 0 when none came.
// Nothing stays installed after the call.
std::uint16_t card_find_interrupt();

} // namespace tandemix::platform
