#include "platform/boot.h"

#include "platform/clock.h"

namespace tandemix::platform {

std::unique_ptr<Machine> boot_real_machine(MachineConfig config)
{
    auto machine = std::make_unique<Machine>(config, std::make_unique<RealClock>());
    return machine;
}

} // namespace tandemix::platform
