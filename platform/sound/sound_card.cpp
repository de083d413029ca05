// SPDX-License-Identifier: MIT
#include "platform/sound/sound_card.h"

#include "platform/machine/memory.h"
#include "platform/sound/dsp.h"

#include <array>

namespace tandemix::platform {

namespace {

// Polls of the status port that a reset or the interrupt scan waits at most.
constexpr int DSP_POLLS = 1000;

// Only the address of this byte and of the one below is used in this file, as the key passed to
// static_block. They must stay two separate objects, since distinct addresses are what tell the
// two settings words apart.
const char base_port_key = 0;
const char irq_line_key = 0;

std::uint16_t read_word(SegOff at)
{
    return machine().memory().read16(linear_address(at.segment, at.offset));
}

void write_word(SegOff at, std::uint16_t value)
{
    machine().memory().write16(linear_address(at.segment, at.offset), value);
}

} // namespace

// The port handlers capture this, so the card has to stay at one address for as long as the
// machine can call them.
SoundCard::SoundCard(Machine& machine, std::unique_ptr<AudioHost> host)
    : machine_(machine), host_(std::move(host))
{
    if (!machine_.config().sound_card) {
        return;
    }
    machine_.map_port(SB_CARD_PORT + DSP_RESET, {}, [this](std::uint8_t v) { reset(v); });
    // Each read takes the oldest queued byte away, so reading this port changes state. An empty
    // queue reads as FFh.
    machine_.map_port(SB_CARD_PORT + DSP_READ_DATA,
                      [this] {
                          if (data_.empty()) {
                              return std::uint8_t{0xFF};
                          }
                          std::uint8_t value = data_.front();
                          data_.pop_front();
                          return value;
                      },
                      {});
    // Reading the command port gives the status bit clear, which tells a program that waits before
    // a write that the DSP can take a command at once.
    machine_.map_port(
        SB_CARD_PORT + DSP_COMMAND, [] { return static_cast<std::uint8_t>(~DSP_STATUS_BIT); },
        [this](std::uint8_t v) { command(v); });
    // The status bit is set exactly while data_ holds a byte; card_check polls for this before it
    // reads the data port.
    machine_.map_port(
        SB_CARD_PORT + DSP_READ_STATUS,
        [this] { return static_cast<std::uint8_t>(data_.empty() ? ~DSP_STATUS_BIT : 0xFF); }, {});
}

SoundCard::~SoundCard()
{
    if (host_ && host_->is_open()) {
        host_->close();
    }
}

bool SoundCard::answers()
{
    if (!machine_.config().sound_card) {
        return false;
    }
    // The host is probed on the first question only and the result kept, so a device that appears
    // or goes away later does not change the answer.
    if (probed_ < 0) {
        probed_ = host_->probe() ? 1 : 0;
    }
    return probed_ == 1;
}

void SoundCard::reset(std::uint8_t value)
{
    // A reset is the write of 1 directly followed by 0. It drops unread bytes first, so DSP_READY
    // is the next byte read. Without a host device the queue stays empty, and card_check runs out
    // of polls.
    if (last_reset_ == 1 && value == 0) {
        data_.clear();
        if (answers()) {
            data_.push_back(DSP_READY);
        }
    }
    last_reset_ = value;
}

void SoundCard::command(std::uint8_t value)
{
    if (!answers()) {
        return;
    }
    switch (value) {
    case DSP_SPEAKER_ON: host_->set_speaker(true); break;
    case DSP_SPEAKER_OFF: host_->set_speaker(false); break;
    case DSP_VERSION:
        data_.push_back(2); // DSP 2.01
        data_.push_back(1);
        break;
    // Due now, but still passed through the event queue, so the handler is not called directly
    // from this port write.
    case DSP_RAISE_INTERRUPT: raise_interrupt_at(machine_.clock().peek_ns()); break;
    default: break;
    }
}

EventQueue::Id SoundCard::raise_interrupt_at(std::uint64_t due_ns)
{
    return machine_.events().schedule(due_ns, [this](std::uint64_t due) {
        // The setting is looked at when the event comes due, not when it is scheduled.
        if (!machine_.config().card_interrupt) {
            return;
        }
        // Stored before the handler is called, so that the handler can already ask
        // interrupt_due_ns for its own due time.
        interrupt_due_ns_ = due;
        Registers r;
        machine_.interrupt(irq_vector(SB_CARD_IRQ), r);
    });
}

SoundCard& install_sound_card(Machine& machine, std::unique_ptr<AudioHost> host)
{
    return machine.install(std::make_unique<SoundCard>(machine, std::move(host)));
}

SegOff sb_base_port_word()
{
    return machine().static_block(&base_port_key, 2);
}

SegOff sb_irq_line_word()
{
    return machine().static_block(&irq_line_key, 2);
}

std::uint16_t card_check()
{
    Machine& m = machine();
    std::uint16_t base = read_word(sb_base_port_word());
    m.port_out(static_cast<std::uint16_t>(base + DSP_RESET), 1);
    m.port_out(static_cast<std::uint16_t>(base + DSP_RESET), 0);
    for (int poll = 0; poll < DSP_POLLS; ++poll) {
        if ((m.port_in(static_cast<std::uint16_t>(base + DSP_READ_STATUS)) & DSP_STATUS_BIT) != 0) {
            return m.port_in(static_cast<std::uint16_t>(base + DSP_READ_DATA)) == DSP_READY
                       ? CARD_DIGITAL_SOUND
                       : 0;
        }
    }
    return 0;
}

std::uint16_t card_find_interrupt()
{
    Machine& m = machine();
    std::uint16_t base = read_word(sb_base_port_word());
    static constexpr std::array<std::uint16_t, 4> lines = {2, 3, 5, 7};
    std::uint16_t found = 0;
    std::array<Machine::InterruptHandler, 4> saved;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // All four vectors are saved before the first is replaced, so the restore below has every
        // original handler.
        saved[i] = m.vector(irq_vector(lines[i]));
    }
    for (std::uint16_t line : lines) {
        m.set_vector(irq_vector(line), [&found, line](Registers&) {
            // The first line to fire wins. The handler refers to the local variable found, so it
            // must be gone from the vectors before this function returns.
            if (found == 0) {
                found = line;
            }
        });
    }
    m.port_out(static_cast<std::uint16_t>(base + DSP_COMMAND), DSP_RAISE_INTERRUPT);
    for (int poll = 0; poll < DSP_POLLS && found == 0; ++poll) {
        // The value read is dropped: the port call itself matters, as it gives the scheduled
        // interrupt a point at which to run and set found.
        m.port_in(static_cast<std::uint16_t>(base + DSP_READ_STATUS));
    }
    // Nothing of the scan stays installed: the vectors are as they were.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        m.set_vector(irq_vector(lines[i]), saved[i]);
    }
    // Written on failure too, so a scan that finds nothing replaces an earlier line number with 0.
    write_word(sb_irq_line_word(), found);
    return found;
}

} // namespace tandemix::platform
