// SPDX-License-Identifier: MIT
// The machine's shutdown device: ending the program early, on a signal that
// must end it (SIGTERM, SIGHUP, SIGINT: status 128 + the signal's number) or
// a closed window (EXIT_WINDOW_CLOSED). Host resources (terminal modes, the audio
// device, the window, the console's colours) are given back first, by the
// release actions their owners register here, latest first.
//
// One per machine, owned by it (`Machine::shutdown()`): the pending status,
// the release actions and the signal dispositions that the machine's holds
// replaced all live here, and go with the machine.
//
// Signals. A handler may interrupt the program's thread anywhere, inside the
// machine's own code too, and may touch nothing but a lock-free atomic or a
// `volatile std::sig_atomic_t`: it cannot find a machine, take a lock or
// allocate. So the only thing shared with the handler is one process-wide
// atomic status, which the handler stores; the shutdown device whose holds
// installed the handler takes it at its machine's next platform call
// (`poll`), on the program's thread, and ends the program from there. The
// handler is installed only while a hold lasts; the last hold to go takes a
// status that was caught and not yet taken, so that none reaches another
// machine. A device without the handler in takes no caught status and drops
// none. Host calls that a signal interrupts are not restarted: they fail
// with EINTR, and a loop that retries them polls first (`poll`), so a signal
// ends the program even while it waits in one.
//
// A virtual run (a render, MachineConfig::host_signals false) leaves the
// host's signals alone: its holds are counted and nothing more. The run is a
// library call inside someone else's program, on any thread, several at once;
// the program's own dispositions and handlers stay in force through it, and
// an end signal does to the program what it does without the run.
//
// The sanitized build checks for leaks at every early end too, just before
// the process ends (`std::_Exit` runs no exit handlers, the checker's
// among them).
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <map>

namespace tandemix::platform {

// What the signals do while a hold lasts.
// SIGHUP or SIGINT found ignored when the first hold came stays ignored.
enum class SignalHold : std::uint8_t {
    end,           // SIGTERM, SIGHUP and SIGINT end the program with 128 + the signal's number
    end_and_break, // SIGTERM and SIGHUP end it; SIGINT and SIGQUIT (Ctrl-C, Ctrl-Break) are ignored
};

class Shutdown {
public:
    // With `host_signals` false, holds change no signal disposition (above).
    explicit Shutdown(bool host_signals = true);
    // Gives back the signal dispositions that holds still keep.
    ~Shutdown();
    Shutdown(const Shutdown&) = delete;
    Shutdown& operator=(const Shutdown&) = delete;

    // Registers an action run before the program ends early; returns its id
    // (never 0). The owner removes it when it has given its resource back.
    int add_release(std::function<void()> action);
    // Removing an id that is not registered (0, or already run) does nothing.
    void remove_release(int id);

    // Asks the program to end with `status` at the next platform-call
    // boundary. On the program's thread only: a signal handler goes through
    // the caught status instead.
    void request(int status);
    // The status that the next platform call ends the program with (a request
    // or a caught signal not yet taken), or -1 when none.
    int pending() const;

    // Runs the release actions, latest first, flushes standard output and
    // ends the process with `status` (through the ending, below). In the
    // sanitized build a leak found ends it with the sanitizer's status instead.
    [[noreturn]] void exit_now(int status);

    // Whether this build checks for leaks when the process ends.
    static bool leak_checked();

    // Called at every platform-call boundary: takes a caught signal's status
    // and ends the program if one is pending. One relaxed atomic load when
    // nothing is.
    void poll();

    // Installs the end-signal handler (and for end_and_break ignores the break
    // signals) until the hold is released; holds nest, and the dispositions
    // found before the first are put back after the last. Without the host's
    // signals, only notes the hold. Returns the hold's id (never 0).
    int hold_signals(SignalHold what);
    // Releasing an id that is not held (0, or given back by `reset`) does nothing.
    void release_signals(int id);

    // What ending the process does once the release actions have run: by
    // default std::_Exit. A test that runs whole programs in one process sets
    // an ending that unwinds to it (throws); whatever the run held in the
    // machine then goes with the machine. If the ending returns, std::_Exit.
    void set_ending(std::function<void(int status)> ending) { ending_ = std::move(ending); }

    // The end of a run (Machine::Scope): forgets a pending status, drops a
    // signal that its handler caught and that was not yet taken, and gives
    // back every signal hold. The release actions stay: their owners still
    // hold their resources.
    void reset();

private:
    struct Saved {
        struct sigaction terminate {};
        struct sigaction hangup {};
        struct sigaction interrupt {};
        struct sigaction quit {};
    };

    void apply_holds();
    void take_caught();
    static void leak_check();

    bool host_signals_;
    int pending_ = -1;
    std::map<int, std::function<void()>> releases_;
    int next_release_ = 1;
    std::map<int, SignalHold> holds_;
    int next_hold_ = 1;
    bool installed_ = false; // the end handler is in, `saved_` holds what it replaced
    Saved saved_;
    std::function<void(int)> ending_;
};

} // namespace tandemix::platform
