// SPDX-License-Identifier: MIT
#include "platform/host/terminal.h"

#include "platform/machine/shutdown.h"

#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace tandemix::platform {

namespace {

// The terminal's settings before raw mode, for the crash handler too.
termios saved_settings{};
// Written by the normal code and read by `on_crash`, hence the signal-safe type. It is 1 only
// while `saved_settings` holds settings that still have to be given back.
volatile std::sig_atomic_t settings_saved = 0;

constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Entry i belongs to `CRASH_SIGNALS[i]`; `enter_raw_mode` fills it, and `on_crash` and
// `leave_raw_mode` put it back.
struct sigaction previous_actions[sizeof CRASH_SIGNALS / sizeof CRASH_SIGNALS[0]];

void restore_settings()
{
    if (settings_saved != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    }
}

// Async-signal-safe: the settings back, then the signal as it was handled.
extern "C" void on_crash(int signal_number)
{
    restore_settings();
    for (std::size_t i = 0; i < sizeof CRASH_SIGNALS / sizeof CRASH_SIGNALS[0]; ++i) {
        if (CRASH_SIGNALS[i] == signal_number) {
            sigaction(signal_number, &previous_actions[i], nullptr);
        }
    }
    // The signal is blocked while its own handler runs, so this one stays pending until the return
    // and then meets the action restored above. Without that restoring it would come back here
    // endlessly.
    raise(signal_number);
}

// xterm's modifier parameter (2 Shift, 3 Alt, 5 Ctrl and their sums + 1).
std::uint8_t shift_of_parameter(int parameter)
{
    // The parameter is the sum of the bits plus 1: 6 gives 5, Shift (1) and Ctrl (4). A missing
    // parameter (0) and 1 both mean no modifier.
    int bits = parameter > 1 ? parameter - 1 : 0;
    std::uint8_t shift = 0;
    shift |= (bits & 1) != 0 ? SHIFT_LEFT : 0;
    shift |= (bits & 2) != 0 ? SHIFT_ALT : 0;
    shift |= (bits & 4) != 0 ? SHIFT_CTRL : 0;
    return shift;
}

// The scan code of a final byte of CSI or SS3 (A-D, H, F, P-S) or of a
// number before '~'.
std::uint8_t scan_of_final(char final_byte)
{
    switch (final_byte) {
    case 'A': return SCAN_UP;
    case 'B': return SCAN_DOWN;
    case 'C': return SCAN_RIGHT;
    case 'D': return SCAN_LEFT;
    case 'H': return SCAN_HOME;
    case 'F': return SCAN_END;
    case 'P': return SCAN_F1;
    case 'Q': return SCAN_F1 + 1;
    case 'R': return SCAN_F1 + 2;
    case 'S': return SCAN_F1 + 3;
    default: return 0;
    }
}

std::uint8_t scan_of_number(int number)
{
    switch (number) {
    case 1:
    case 7: return SCAN_HOME;
    case 2: return SCAN_INSERT;
    case 3: return SCAN_DELETE;
    case 4:
    case 8: return SCAN_END;
    case 5: return SCAN_PAGE_UP;
    case 6: return SCAN_PAGE_DOWN;
    case 11:
    case 12:
    case 13:
    case 14:
    // Numbers 11 to 15 are five function keys in a row; 16 is not used, so the next run starts at
    // 17 with an offset of 5: 17 gives SCAN_F1 + 5 and 21 gives SCAN_F1 + 9.
    case 15: return static_cast<std::uint8_t>(SCAN_F1 + number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<std::uint8_t>(SCAN_F1 + 5 + number - 17);
    default: return 0;
    }
}

} // namespace

std::vector<std::uint16_t> keys_from_terminal(std::string_view bytes)
{
    std::vector<std::uint16_t> keys;
    auto add = [&keys](std::uint16_t key) {
        if (key != 0) {
            keys.push_back(key);
        }
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte != 0x1B) {
            ++i;
            if (byte == 0x7F) {
                add(bios_key(SCAN_BACKSPACE, 0x08));
            } else if (byte < 0x80) {
                add(bios_key_for_char(static_cast<char>(byte)));
            }
            continue; // bytes of other characters have no key
        }
        if (i + 1 >= bytes.size()) {
            add(bios_key(SCAN_ESCAPE, 0x1B));
            ++i;
            continue;
        }
        char kind = bytes[i + 1];
        if (kind != '[' && kind != 'O') {
            // Escape before a character: Alt with its key.
            std::uint16_t plain = bios_key_for_char(kind);
            if (kind == 0x1B) {
                add(bios_key(SCAN_ESCAPE, 0x1B));
                // Only the first Escape is used up, since the second may begin a sequence: 1Bh 1Bh
                // [ A gives Escape, then cursor up.
                i += 1;
                continue;
            }
            // The scan code is the high byte of a BIOS key; the character's own key is looked up
            // first, then asked for again with Alt.
            add(plain == 0 ? 0
                           : bios_key_for_scan(static_cast<std::uint8_t>(plain >> 8), SHIFT_ALT));
            i += 2;
            continue;
        }
        // CSI or SS3: numbers separated by ';', then a final byte 40h-7Eh.
        std::size_t j = i + 2;
        int numbers[2] = {0, 0};
        int count = 0;
        while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
            if (bytes[j] == ';') {
                // The index stops at 1, so that further semicolons cannot run past the two
                // numbers.
                count = count < 1 ? count + 1 : count;
            } else {
                numbers[count] = numbers[count] * 10 + (bytes[j] - '0');
            }
            ++j;
        }
        if (j >= bytes.size()) {
            break; // cut short: nothing to make of it
        }
        char final_byte = bytes[j];
        i = j + 1;
        std::uint8_t scan =
            final_byte == '~' ? scan_of_number(numbers[0]) : scan_of_final(final_byte);
        // The sequence has already been stepped over, so an unknown one vanishes whole. ESC [ 1 ;
        // 5 C gives cursor right with Ctrl; ESC [ 3 ~ gives Delete.
        if (scan != 0) {
            add(bios_key_for_scan(scan, shift_of_parameter(numbers[1])));
        }
    }
    return keys;
}

Terminal::Terminal(BiosKeyboard& keyboard, Shutdown& shutdown)
    : keyboard_(keyboard), shutdown_(shutdown)
{
    if (isatty(STDIN_FILENO) == 1) {
        // Without this source `poll` is never called, so redirected input is neither read nor
        // switched to raw mode.
        keyboard_.add_source([this] { poll(); });
    }
}

Terminal::~Terminal()
{
    leave_raw_mode();
}

void Terminal::enter_raw_mode()
{
    if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) {
        return;
    }
    settings_saved = 1;
    termios raw = saved_settings;
    // With ISIG off Ctrl-C arrives as byte 03h, and with ICRNL off Enter arrives as 0Dh.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    // Both zero make `read` return at once, even with no input.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // Crash handlers and release action are in place before the terminal changes, so no early exit
    // finds it raw with nobody to restore it.
    for (std::size_t i = 0; i < sizeof CRASH_SIGNALS / sizeof CRASH_SIGNALS[0]; ++i) {
        struct sigaction action {};
        action.sa_handler = on_crash;
        sigemptyset(&action.sa_mask);
        sigaction(CRASH_SIGNALS[i], &action, &previous_actions[i]);
    }
    release_id_ = shutdown_.add_release([this] { leave_raw_mode(); });
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    raw_ = true;
}

void Terminal::leave_raw_mode()
{
    if (!raw_) {
        return;
    }
    // Cleared first, so that a second call, from the destructor after a release action for
    // instance, does nothing.
    raw_ = false;
    restore_settings();
    settings_saved = 0;
    for (std::size_t i = 0; i < sizeof CRASH_SIGNALS / sizeof CRASH_SIGNALS[0]; ++i) {
        sigaction(CRASH_SIGNALS[i], &previous_actions[i], nullptr);
    }
    if (release_id_ != 0) {
        shutdown_.remove_release(release_id_);
        release_id_ = 0;
    }
}

void Terminal::poll()
{
    if (!raw_) {
        enter_raw_mode();
    }
    std::string bytes;
    char chunk[64];
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // The zero timeout never waits for a key. Everything pending is gathered before decoding, so a
    // sequence that straddles two chunks stays whole.
    while (::poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0) {
        ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    for (std::uint16_t key : keys_from_terminal(bytes)) {
        keyboard_.press(key);
    }
}

} // namespace tandemix::platform
