// SPDX-License-Identifier: MIT
// A small program of the test suite, run on the real machine, for the ends
// that come from outside: `end_probe checked` prints whether this build
// checks for leaks when the process ends ("leak checked" or "not checked").
// `end_probe [leak]` sets mode 13h, says "shown" and waits retraces until a
// signal or the window's close ends it; with "leak" it first loses a block of
// LEAK_BYTES on purpose, which the leak check must report.
#include "platform/console/console.h"
#include "platform/host/boot.h"
#include "platform/machine/shutdown.h"
#include "sys/screen.h"

#include <cstdlib>
#include <cstring>

namespace {

// An odd size that nothing else of the program allocates, so that the
// report can be told apart.
constexpr std::size_t LEAK_BYTES = 4243;

// Where the block is kept until its last pointer is overwritten.
void* volatile kept = nullptr;

[[gnu::noinline]] void lose_a_block()
{
    kept = std::malloc(LEAK_BYTES);
    std::memset(kept, 0x5A, LEAK_BYTES);
    kept = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tandemix;
    bool leak = argc > 1 && std::strcmp(argv[1], "leak") == 0;
    auto m = platform::boot_real_machine({}, "tandemix-end-probe");
    platform::Machine::Scope scope(*m);
    if (argc > 1 && std::strcmp(argv[1], "checked") == 0) {
        m->console().write(platform::Shutdown::leak_checked() ? "leak checked\n" : "not checked\n");
        return 0;
    }
    if (leak) {
        lose_a_block();
    }
    scr_set_mode(MODE_VGA);
    if (scr_get_mode() != MODE_VGA) {
        m->console().write("no display\n");
        return 2;
    }
    m->console().write("shown\n");
    for (;;) {
        scr_wait_retrace_start();
        scr_wait_retrace_end();
    }
}
