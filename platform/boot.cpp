/*
 * Puts a machine together from a RealClock and a sound card over SdlAudio; the caller owns the
 * result.
 */
#include "platform/boot.h"

#include "platform/clock.h"
#include "platform/host/sdl_audio.h"
#include "platform/sound_card.h"

namespace tandemix::platform {

std::unique_ptr<Machine> boot_real_machine(MachineConfig config)
{
    auto machine = std::make_unique<Machine>(config, std::make_unique<RealClock>());
    install_sound_card(*machine, std::make_unique<SdlAudio>());
    return machine;
}

} // namespace tandemix::platform
