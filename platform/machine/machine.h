// SPDX-License-Identifier: MIT
// The stand-in PC as one object: memory, interrupt vectors, ports, the clock
// and its hardware events, and the devices and services installed on it.
//
// The system's free functions reach the machine through `machine()`, which a
// test points at a fresh machine with `Machine::Scope`. Nothing else is
// global but what signal handlers need: the one status that an end signal
// stores (platform/machine/shutdown.h), which the machine whose hold
// installed the handler takes, and the terminal settings that
// host/terminal.cpp puts back on a crash.
#pragma once

#include "platform/machine/clock.h"
#include "platform/machine/events.h"
#include "platform/machine/memory.h"
#include "platform/machine/registers.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace tandemix::platform {

class Dos;
class DosMemory;
class Console;
class Shutdown;

// What a machine has. Tests leave parts out to reach failure paths.
struct MachineConfig {
    // Top of conventional memory in bytes (at most 640 KiB): DOS memory is what
    // lies between the program's areas and this top.
    std::uint32_t conventional_bytes = 640 * 1024;
    bool vga = true;            // a display that can show mode 13h
    bool sound_card = true;     // a card at base port 220h
    bool card_interrupt = true; // the card raises its interrupt on line 7
    // Whether the signal holds of the machine's devices take the host's signal
    // dispositions, as the player's run does (platform/machine/shutdown.h).
    // False for a virtual run (a render): its holds are only counted, and the
    // program that runs it keeps its own dispositions and sees its own signals.
    bool host_signals = true;
};

struct SegOff {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

// A device or service installed on a machine; owned by it.
class Device {
public:
    virtual ~Device() = default;
};

class Machine {
public:
    using InterruptHandler = std::function<void(Registers&)>;
    using PortReader = std::function<std::uint8_t()>;
    using PortWriter = std::function<void(std::uint8_t)>;

    Machine(MachineConfig config, std::unique_ptr<Clock> clock);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const MachineConfig& config() const { return config_; }
    Memory& memory() { return memory_; }
    Clock& clock() { return *clock_; }
    EventQueue& events() { return events_; }
    Dos& dos() { return *dos_; }
    DosMemory& dos_memory() { return *dos_memory_; }
    Console& console() { return *console_; }
    // Ending the program early: the pending status, the release actions, the
    // signal holds. Lives as long as the machine, longer than its devices.
    Shutdown& shutdown() { return *shutdown_; }

    // Software interrupts. An unhandled vector returns the registers unchanged.
    void set_vector(std::uint8_t number, InterruptHandler handler);
    // The handler installed for a vector (empty when none), so that a program
    // that takes a vector for a while can put the old one back.
    const InterruptHandler& vector(std::uint8_t number) const { return vectors_[number]; }
    void interrupt(std::uint8_t number, Registers& registers);

    // Port I/O. Unmapped ports read 0xFF and ignore writes.
    void map_port(std::uint16_t port, PortReader reader, PortWriter writer);
    std::uint8_t port_in(std::uint16_t port);
    void port_out(std::uint16_t port, std::uint8_t value);

    // Platform calls made so far (interrupt calls and port accesses), counted
    // before each call's events are delivered: a device tells from it whether
    // the program did anything between two of its readings.
    std::uint64_t platform_calls() const { return platform_calls_; }
    void count_platform_call();

    // Looks at the clock and runs the hardware events that have come due;
    // events never nest. Interrupt calls and port accesses deliver too, but
    // on the real clock they look at it only now and then (see
    // EVENT_LATENESS_NS).
    void deliver_events();

    // On the real clock, a run of interrupt calls and port accesses that
    // read no time (DOS, memory, the colour registers) looks at the host
    // clock once per budget of calls: the budget doubles while a budget's
    // calls take less than half of this and halves when they take longer,
    // so that what comes due meanwhile runs about this late at most. The
    // timed devices (the timer, the BIOS time, the retrace bit, the voice
    // driver) read the clock themselves and so always see the present. The
    // bound is far below what the events need: the voice driver keeps
    // about a second of sound queued ahead of the host device and refills it
    // every 50 ms; a retrace comes every 14.3 ms and the program's frame
    // starts are timed by its own clock readings; the timer ticks every 55 ms.
    static constexpr std::uint64_t EVENT_LATENESS_NS = 100'000;
    static constexpr std::uint32_t MOST_CALLS_PER_LOOK = 4096;

    // A device's reading of the clock on the program's behalf: the clock may
    // step, and whatever came due up to the new time runs before the device
    // answers, so that no answer is newer than the events behind it.
    std::uint64_t read_clock();

    // The InDOS flag: non-zero while a DOS function runs. Interrupt-time work
    // that calls DOS (the voice driver's refills) waits while it is set.
    bool dos_busy() const { return in_dos_ != 0; }
    void enter_dos() { ++in_dos_; }
    void leave_dos() { --in_dos_; }

    // Static data of the program: a block allocated once per machine for each
    // key (the address of a static object of the caller's), zero-filled and
    // then handed to `init`. Lives as long as the machine.
    SegOff static_block(const void* key, std::uint16_t size,
                        const std::function<void(std::uint8_t*)>& init = {});

    // The stack area for records handed out by far pointer: blocks are taken
    // and given back in last-in, first-out order. Aborts when the area is full.
    SegOff stack_push(std::uint16_t size);
    void stack_pop(SegOff block);

    // Devices: installed once, found by type.
    template <class T> T& install(std::unique_ptr<T> device)
    {
        T& ref = *device;
        devices_[std::type_index(typeid(T))] = std::move(device);
        return ref;
    }
    template <class T> T* find()
    {
        auto found = devices_.find(std::type_index(typeid(T)));
        return found == devices_.end() ? nullptr : static_cast<T*>(found->second.get());
    }

    // Makes a machine the one that the system's code reaches, for its lifetime:
    // one run. When it ends, the machine that was current before is again, and
    // nothing of the run stays in the process: a pending shutdown status and a
    // caught signal not yet taken are dropped, the signal dispositions that
    // the run's holds replaced are back, and so is the host's current
    // directory if DOS changed it. (A scope nested on the machine that is
    // current already leaves that to the outer one.)
    class Scope {
    public:
        explicit Scope(Machine& machine);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Machine& machine_;
        Machine* previous_;
    };

private:
    // What Scope puts back at the end of a run.
    void end_run();
    // Event delivery at an interrupt call or port access.
    void deliver_at_call();
    // Runs what is due at `now_ns`, a reading just taken.
    void deliver_due(std::uint64_t now_ns);

    // First, so that it is destroyed last: the console and the devices give
    // their release actions and signal holds back to it as they go.
    std::unique_ptr<Shutdown> shutdown_;
    MachineConfig config_;
    Memory memory_;
    std::unique_ptr<Clock> clock_;
    EventQueue events_;
    std::array<InterruptHandler, 256> vectors_{};
    std::unordered_map<std::uint16_t, std::pair<PortReader, PortWriter>> ports_;
    std::unordered_map<std::type_index, std::unique_ptr<Device>> devices_;
    std::unordered_map<const void*, SegOff> statics_;
    std::uint32_t static_top_ = 0;
    std::vector<std::uint16_t> stack_marks_;
    std::uint32_t stack_top_ = 0;
    std::uint64_t platform_calls_ = 0;
    int in_dos_ = 0;
    bool delivering_ = false;
    std::uint64_t last_look_ns_ = 0;
    std::uint32_t call_budget_ = 1;
    std::uint32_t calls_unlooked_ = 0;
    std::unique_ptr<DosMemory> dos_memory_;
    std::unique_ptr<Dos> dos_;
    std::unique_ptr<Console> console_;
};

// The machine that the system's code runs on; aborts when none is set.
Machine& machine();

} // namespace tandemix::platform
