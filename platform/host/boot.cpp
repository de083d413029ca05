// SPDX-License-Identifier: MIT
#include "platform/host/boot.h"

#include "platform/host/sdl_audio.h"
#include "platform/host/sdl_window.h"
#include "platform/host/terminal.h"
#include "platform/machine/clock.h"
#include "platform/machine/pc.h"
#include "platform/machine/shutdown.h"
#include "platform/sound/sound_card.h"

#include <string>

namespace tandemix::platform {

std::string window_title(std::string_view program_name, const char* animation)
{
    std::string title(program_name);
    if (animation == nullptr || *animation == '\0') {
        return title;
    }
    std::string_view name(animation);
    std::size_t slash = name.find_last_of('/');
    if (slash != std::string_view::npos && slash + 1 < name.size()) {
        name.remove_prefix(slash + 1);
    }
    // A title bar shows a few dozen characters: a name of thousands is cut,
    // at the start of a UTF-8 sequence, and marked as cut.
    constexpr std::size_t longest_name = 200;
    bool cut = name.size() > longest_name;
    if (cut) {
        std::size_t end = longest_name;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0u) == 0x80u) {
            --end;
        }
        name = name.substr(0, end);
    }
    // An em dash and an ellipsis, in UTF-8.
    return title + " \xE2\x80\x94 " + std::string(name) + (cut ? "\xE2\x80\xA6" : "");
}

std::unique_ptr<Machine> boot_real_machine(MachineConfig config, std::string_view program_name)
{
    auto machine = std::make_unique<Machine>(config, std::make_unique<RealClock>());
    Shutdown& shutdown = machine->shutdown();
    // For the machine's whole run; Machine::Scope gives it back at the end.
    shutdown.hold_signals(SignalHold::end);
    SdlWindow& window =
        machine->install(std::make_unique<SdlWindow>(shutdown, std::string(program_name)));
    PcDevices devices = install_pc_devices(*machine, window);
    window.attach_keyboard(devices.keyboard);
    // The window, hidden, and the window system's connection now: before any
    // sound plays, not in the middle of it when mode 13h is set.
    window.start();
    machine->install(std::make_unique<Terminal>(devices.keyboard, shutdown));
    install_sound_card(*machine, std::make_unique<SdlAudio>(shutdown));
    return machine;
}

} // namespace tandemix::platform
