#include "platform/host/boot.h"

#include "platform/machine/clock.h"
#include "platform/host/sdl_audio.h"
#include "platform/host/sdl_window.h"
#include "platform/host/terminal.h"
#include "platform/machine/pc.h"
#include "platform/machine/shutdown.h"
#include "platform/sound/sound_card.h"

#include <csignal>
#include <string>

namespace tandemix::platform {

namespace {

extern "C" void on_end_signal(int signal_number)
{
    shutdown::request(128 + signal_number);
}

void take_end_signals()
{
    for (int signal_number : {SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = on_end_signal;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

} // namespace

std::unique_ptr<Machine> boot_real_machine(MachineConfig config, std::string_view program_name)
{
    take_end_signals();
    auto machine = std::make_unique<Machine>(config, std::make_unique<RealClock>());
    SdlWindow& window = machine->install(std::make_unique<SdlWindow>(std::string(program_name)));
    PcDevices devices = install_pc_devices(*machine, window);
    window.attach_keyboard(devices.keyboard);
    machine->install(std::make_unique<Terminal>(devices.keyboard));
    install_sound_card(*machine, std::make_unique<SdlAudio>());
    return machine;
}

} // namespace tandemix::platform
