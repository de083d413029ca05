// SPDX-License-Identifier: MIT
// The machine's shutdown device: release actions before an early end, end
// signals taken at the next platform call, signal holds that nest and put
// back what they found, a run that leaves nothing for the next machine, and
// a virtual run that leaves the host's signals to the program.
#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/machine/clock.h"
#include "platform/machine/shutdown.h"
#include "platform/video/display.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace tandemix::test {
namespace {

using platform::Shutdown;
using platform::SignalHold;

// What the test's ending throws instead of ending the process.
struct Ended {
    int status;
};

// The exception unwinds out of exit_now or the platform call back to ending_of, so the test
// process survives and the same Shutdown can be used again afterwards.
void end_by_throwing(Shutdown& shutdown)
{
    shutdown.set_ending([](int status) { throw Ended{status}; });
}

// The status that `work` ended the program with, or -1 when it returned.
template <class Work> int ending_of(Work work)
{
    try {
        work();
    } catch (const Ended& ended) {
        // Any other exception passes through, and the test fails on it instead of reading it as a
        // status.
        return ended.status;
    }
    // pending() also gives -1 when nothing waits, so a table can keep one expected value for both
    // checks.
    return -1;
}

// A platform call: the boundary at which a pending end is acted on.
void platform_call(platform::Machine& machine)
{
    // The value read is dropped: what counts is that the call passes through the machine, which
    // looks for a pending end there.
    machine.port_in(0x80);
}

using Handler = void (*)(int);

Handler handler_of(int number)
{
    struct sigaction now {};
    // With a null new action sigaction just reports the current one, so asking does not disturb
    // the disposition under test.
    sigaction(number, nullptr, &now);
    return now.sa_handler;
}

// Only its address matters. It is a handler that is neither the default nor the machine's own, so
// the tests can tell "put back what was found" from "reset to the default".
extern "C" void tests_own_handler(int) {}

// SIGINTs that reached the test's counting handler.
volatile std::sig_atomic_t interrupts = 0;
// A volatile sig_atomic_t is a type that a signal handler may write. std::raise runs the handler
// on the calling thread before it returns, so the count can be checked on the next line.
extern "C" void count_interrupt(int)
{
    interrupts = interrupts + 1;
}

// The holds act on these four between them: `end` catches SIGINT, SIGTERM and SIGHUP, and
// `end_and_break` ignores SIGINT and SIGQUIT while the other two stay caught.
const int END_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

TEST(ShutdownTest, ReleaseActionsRunLatestFirstOnceAndThenTheEnding)
{
    Shutdown shutdown;
    end_by_throwing(shutdown);
    std::vector<std::string> ran;
    shutdown.add_release([&ran] { ran.push_back("first"); });
    // The number returned is the owner's key for taking the action back. The other two actions
    // stay registered, so they must run.
    int second = shutdown.add_release([&ran] { ran.push_back("second"); });
    shutdown.add_release([&ran] { ran.push_back("third"); });
    shutdown.remove_release(second); // given back by its owner
    EXPECT_EQ(ending_of([&] { shutdown.exit_now(7); }), 7);
    EXPECT_EQ(ran, (std::vector<std::string>{"third", "first"}));
    // The first ending threw out of exit_now, so the program is still here to end a second time.
    // Clearing the list leaves in it only what the second call runs.
    ran.clear();
    EXPECT_EQ(ending_of([&] { shutdown.exit_now(8); }), 8);
    EXPECT_TRUE(ran.empty()) << "every action ran once";
}

TEST(ShutdownTest, ARequestEndsTheProgramAtTheNextPlatformCall)
{
    TestMachine t;
    Shutdown& shutdown = t.machine().shutdown();
    end_by_throwing(shutdown);
    // The control: with nothing requested the same call must return, so the end seen below comes
    // from the request.
    EXPECT_EQ(ending_of([&] { platform_call(t.machine()); }), -1);
    shutdown.request(platform::EXIT_WINDOW_CLOSED);
    EXPECT_EQ(shutdown.pending(), platform::EXIT_WINDOW_CLOSED);
    EXPECT_EQ(ending_of([&] { platform_call(t.machine()); }), platform::EXIT_WINDOW_CLOSED);
    // Taking the end also clears it. If it stayed pending, the next platform call on this machine
    // would end the program again.
    EXPECT_EQ(shutdown.pending(), -1);
}

TEST(ShutdownTest, AnEndSignalIsTakenAtTheNextPlatformCallWithItsOwnStatus)
{
    // SIGQUIT has no row under `end` alone: that hold leaves it at its default, and raising it
    // would kill the test process.
    struct Case {
        int number;
        SignalHold hold;
        int status; // -1: the signal is ignored
    } cases[] = {
        {SIGTERM, SignalHold::end, 128 + SIGTERM},
        {SIGHUP, SignalHold::end, 128 + SIGHUP},
        {SIGINT, SignalHold::end, 128 + SIGINT}, // Ctrl-C where nothing ignores it
        {SIGTERM, SignalHold::end_and_break, 128 + SIGTERM},
        {SIGHUP, SignalHold::end_and_break, 128 + SIGHUP},
        {SIGINT, SignalHold::end_and_break, -1},
        {SIGQUIT, SignalHold::end_and_break, -1},
    };
    for (const Case& c : cases) {
        TestMachine t;
        Shutdown& shutdown = t.machine().shutdown();
        end_by_throwing(shutdown);
        // Each case has the outer hold, as a run does. With the inner one on top SIGINT changes
        // from caught to ignored, which is why its two rows expect different results.
        shutdown.hold_signals(SignalHold::end);
        if (c.hold == SignalHold::end_and_break) {
            shutdown.hold_signals(c.hold); // the voice driver's, inside the boot's
        }
        std::raise(c.number); // the handler only notes it
        // With SIGTERM as 15, pending() gives 143 and the platform call then ends with the same
        // 143. An ignored signal is never noted, so both checks give -1.
        EXPECT_EQ(shutdown.pending(), c.status) << c.number;
        EXPECT_EQ(ending_of([&] { platform_call(t.machine()); }), c.status) << c.number;
    }
}

TEST(ShutdownTest, HoldsNestAndPutBackTheDispositionsTheyFound)
{
    // SIGINT starts with a handler of the program's own, while the other signals start at the
    // default. Putting back SIG_DFL everywhere would therefore fail the checks on SIGINT.
    struct sigaction own {};
    own.sa_handler = tests_own_handler;
    sigemptyset(&own.sa_mask);
    sigaction(SIGINT, &own, nullptr);
    {
        TestMachine t;
        Shutdown& shutdown = t.machine().shutdown();
        int boot = shutdown.hold_signals(SignalHold::end);
        // The machine's handler has no name here, so its address is read from SIGTERM and serves
        // as the measure for the other signals.
        Handler end_handler = handler_of(SIGTERM);
        EXPECT_NE(end_handler, SIG_DFL);
        EXPECT_NE(end_handler, &tests_own_handler);
        EXPECT_EQ(handler_of(SIGHUP), end_handler);
        EXPECT_EQ(handler_of(SIGINT), end_handler);
        EXPECT_EQ(handler_of(SIGQUIT), SIG_DFL);
        // The inner hold changes SIGINT and SIGQUIT only. What it finds on SIGINT is the outer
        // hold's handler, and that is what its release must put back, not the program's handler.
        int driver = shutdown.hold_signals(SignalHold::end_and_break);
        EXPECT_EQ(handler_of(SIGINT), SIG_IGN);
        EXPECT_EQ(handler_of(SIGQUIT), SIG_IGN);
        EXPECT_EQ(handler_of(SIGTERM), end_handler);
        shutdown.release_signals(driver);
        EXPECT_EQ(handler_of(SIGINT), end_handler) << "Ctrl-C ends the run again";
        EXPECT_EQ(handler_of(SIGQUIT), SIG_DFL);
        EXPECT_EQ(handler_of(SIGTERM), end_handler) << "the boot's hold still lasts";
        // A hold number already given back must not count as a release of the hold beneath it, or
        // the boot's hold would end early.
        shutdown.release_signals(driver); // twice: nothing
        shutdown.release_signals(boot);
        EXPECT_EQ(handler_of(SIGTERM), SIG_DFL);
        EXPECT_EQ(handler_of(SIGHUP), SIG_DFL);
        EXPECT_EQ(handler_of(SIGINT), &tests_own_handler);
    }
    // The machine's own end comes after both releases and must not change the dispositions a
    // second time.
    EXPECT_EQ(handler_of(SIGINT), &tests_own_handler);
    // Dispositions belong to the process and outlive the test, and later tests expect to find the
    // default.
    signal(SIGINT, SIG_DFL);
}

TEST(ShutdownTest, SignalsFoundIgnoredStayIgnored)
{
    // As nohup and a shell's background job start a program.
    signal(SIGHUP, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    {
        TestMachine t;
        Shutdown& shutdown = t.machine().shutdown();
        end_by_throwing(shutdown);
        shutdown.hold_signals(SignalHold::end);
        // Taking and releasing the inner hold checks that neither step turns an ignored signal
        // into a caught one.
        int driver = shutdown.hold_signals(SignalHold::end_and_break);
        shutdown.release_signals(driver);
        EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
        EXPECT_EQ(handler_of(SIGINT), SIG_IGN);
        // SIGTERM was not ignored at the start, so it must be caught. This shows that the holds
        // did take effect.
        EXPECT_NE(handler_of(SIGTERM), SIG_DFL);
        std::raise(SIGHUP);
        std::raise(SIGINT);
        EXPECT_EQ(ending_of([&] { platform_call(t.machine()); }), -1);
    }
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
    EXPECT_EQ(handler_of(SIGINT), SIG_IGN);
    // Left ignored, these would make later tests see SIG_IGN where they expect SIG_DFL.
    signal(SIGHUP, SIG_DFL);
    signal(SIGINT, SIG_DFL);
}

TEST(ShutdownTest, ARunLeavesNothingThatEndsTheNextMachine)
{
    struct Case {
        const char* name;
        bool request;    // a request the run never reached a platform call for
        bool signal;     // an end signal caught and not yet taken
        bool still_held; // the run ends with its holds in place
    } cases[] = {
        {"a pending request", true, false, false},
        {"a caught signal, the hold still in place", false, true, true},
        {"a caught signal, the hold given back", false, true, false},
        {"holds in place", false, false, true},
    };
    for (const Case& c : cases) {
        {
            TestMachine first;
            Shutdown& shutdown = first.machine().shutdown();
            end_by_throwing(shutdown);
            // This kind of hold catches SIGTERM without an outer `end` hold, so one hold is enough
            // for the signal rows.
            int hold = shutdown.hold_signals(SignalHold::end_and_break);
            if (c.request) {
                shutdown.request(128 + SIGTERM);
            }
            if (c.signal) {
                std::raise(SIGTERM);
            }
            if (!c.still_held) {
                shutdown.release_signals(hold);
            }
            // Giving back the hold does not drop a signal already caught: the third row still has
            // 128 + SIGTERM pending here. Only the end of the machine's run may clear it.
            EXPECT_EQ(shutdown.pending(), c.request || c.signal ? 128 + SIGTERM : -1) << c.name;
        }
        // The first machine is gone by now, so its end must have given back the holds that two of
        // the rows left in place.
        for (int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
            EXPECT_EQ(handler_of(number), SIG_DFL) << c.name << ": signal " << number;
        }
        // The second machine takes no hold and makes no request, so any end it sees would be left
        // over from the first.
        TestMachine second;
        Shutdown& shutdown = second.machine().shutdown();
        end_by_throwing(shutdown);
        EXPECT_EQ(shutdown.pending(), -1) << c.name;
        EXPECT_EQ(ending_of([&] { platform_call(second.machine()); }), -1) << c.name;
    }
}

TEST(ShutdownTest, AVirtualRunsHoldsLeaveTheHostsSignalsToTheProgram)
{
    struct sigaction own {};
    own.sa_handler = count_interrupt;
    sigemptyset(&own.sa_mask);
    sigaction(SIGINT, &own, nullptr);
    interrupts = 0;
    {
        TestMachine t({.host_signals = false});
        Shutdown& shutdown = t.machine().shutdown();
        end_by_throwing(shutdown);
        int boot = shutdown.hold_signals(SignalHold::end);
        int driver = shutdown.hold_signals(SignalHold::end_and_break);
        // Holds are still numbered when the host's signals are left alone, so callers can release
        // them as in any other run.
        EXPECT_NE(boot, driver);
        EXPECT_EQ(handler_of(SIGINT), &count_interrupt);
        for (int number : {SIGQUIT, SIGTERM, SIGHUP}) {
            EXPECT_EQ(handler_of(number), SIG_DFL) << "signal " << number;
        }
        // Had a hold taken SIGINT over, the count would stay at 0: the signal would be ignored or
        // noted by the machine instead.
        std::raise(SIGINT);
        EXPECT_EQ(interrupts, 1) << "the program's handler saw its Ctrl-C";
        EXPECT_EQ(shutdown.pending(), -1);
        EXPECT_EQ(ending_of([&] { platform_call(t.machine()); }), -1);
        shutdown.release_signals(driver);
        EXPECT_EQ(handler_of(SIGINT), &count_interrupt);
    } // the boot's hold still in place
    EXPECT_EQ(handler_of(SIGINT), &count_interrupt);
    std::raise(SIGINT);
    EXPECT_EQ(interrupts, 2);
    signal(SIGINT, SIG_DFL);
}

TEST(ShutdownTest, OnlyTheMachineWhoseHandlerCaughtASignalTakesIt)
{
    struct Case {
        const char* name;
        platform::MachineConfig config;
        bool holds;
        bool calls; // makes a platform call; its end (the scope's) comes in any case
    } cases[] = {
        {"a virtual run with the voice driver's hold", {.host_signals = false}, true, true},
        {"a machine with no hold", {}, false, true},
        {"a machine with no hold that makes no call", {}, false, false},
    };
    for (const Case& c : cases) {
        // The player catches the signal and outlives the other machine, so both the other's calls
        // and its end happen while the signal waits.
        TestMachine player;
        Shutdown& shutdown = player.machine().shutdown();
        end_by_throwing(shutdown);
        shutdown.hold_signals(SignalHold::end);
        std::raise(SIGTERM); // caught, not yet taken
        {
            // Another run on the same thread before the player's next call.
            TestMachine other(c.config);
            Shutdown& others = other.machine().shutdown();
            end_by_throwing(others);
            if (c.holds) {
                others.hold_signals(SignalHold::end_and_break);
            }
            EXPECT_EQ(others.pending(), -1) << c.name;
            if (c.calls) {
                EXPECT_EQ(ending_of([&] { platform_call(other.machine()); }), -1) << c.name;
            }
        }
        // Neither the other machine's platform call nor its end may use up or clear the player's
        // signal.
        EXPECT_EQ(shutdown.pending(), 128 + SIGTERM) << c.name;
        EXPECT_EQ(ending_of([&] { platform_call(player.machine()); }), 128 + SIGTERM) << c.name;
    }
    for (int number : END_SIGNALS) {
        EXPECT_EQ(handler_of(number), SIG_DFL) << "signal " << number;
    }
}

// DOS 3Bh: makes `path` the current directory; false on a carry.
bool change_directory(platform::Machine& machine, const std::string& path)
{
    std::uint16_t largest = 0;
    // Eight paragraphs are 128 bytes, which the path has to fit in. DS:DX then points at the first
    // byte of the block.
    std::uint16_t segment = machine.dos_memory().allocate(8, largest);
    machine.memory().put_text(segment, 0, path);
    platform::Registers r;
    r.set_ah(0x3B);
    r.ds = segment;
    r.dx = 0;
    machine.interrupt(0x21, r);
    return !r.carry();
}

TEST(ShutdownTest, TheEndOfAScopeEndsTheRunOnAMachineThatGoesOn)
{
    // One machine, two runs, as a harness that keeps its machine runs them.
    platform::Machine machine({}, std::make_unique<platform::VirtualClock>(0));
    Shutdown& shutdown = machine.shutdown();
    end_by_throwing(shutdown);
    TempDir dir;
    std::filesystem::path before = std::filesystem::current_path();
    {
        // The scope marks one run: its end must put back the directory and the signals and drop
        // what is pending, though the machine lives on.
        platform::Machine::Scope scope(machine);
        ASSERT_TRUE(change_directory(machine, dir.path()));
        EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.path()));
        // The run ends before its next platform call would have ended it.
        shutdown.hold_signals(SignalHold::end_and_break);
        std::raise(SIGHUP);
        shutdown.request(platform::EXIT_WINDOW_CLOSED);
    }
    EXPECT_EQ(std::filesystem::current_path(), before);
    for (int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
        EXPECT_EQ(handler_of(number), SIG_DFL) << "signal " << number;
    }
    // A second scope on the same machine must begin with nothing pending, although the first run
    // left both a caught signal and a request.
    platform::Machine::Scope scope(machine);
    EXPECT_EQ(shutdown.pending(), -1);
    EXPECT_EQ(ending_of([&] { platform_call(machine); }), -1);
}

TEST(ShutdownTest, AMachinePutAwayPutsBackTheDirectoryThatDosChanged)
{
    TempDir dir;
    std::filesystem::path before = std::filesystem::current_path();
    {
        // No scope is opened here, so putting the directory back is left to the machine's
        // destructor.
        platform::Machine machine({}, std::make_unique<platform::VirtualClock>(0));
        ASSERT_TRUE(change_directory(machine, dir.path()));
        // Two changes in a row: the directory put back must be the one from before the first, not
        // the temporary one that the second change found.
        ASSERT_TRUE(change_directory(machine, "/"));
    }
    EXPECT_EQ(std::filesystem::current_path(), before);
}

} // namespace
} // namespace tandemix::test
