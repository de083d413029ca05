// Ending the program early: a signal that must end it (SIGTERM, SIGHUP) or a
// closed window. Host resources (terminal modes, the audio device, the
// window) are given back first, by the release actions their owners register.
//
// A request only sets a flag (safe in a signal handler); the machine acts on
// it at the next platform-call boundary, on the program's thread.
#pragma once

#include <functional>

namespace tandemix::platform {

namespace shutdown {

// Registers an action run before the program ends early; returns its id.
int add_release(std::function<void()> action);
void remove_release(int id);

// Asks the program to end with `status`; async-signal-safe.
void request(int status);
bool requested();

// Runs the release actions, latest first, and ends the process with `status`.
[[noreturn]] void exit_now(int status);

// Called at every platform-call boundary: ends the program if asked to.
void poll();

} // namespace shutdown

} // namespace tandemix::platform
