// SPDX-License-Identifier: MIT
#include "platform/web/web_boot.h"

#include "platform/console/console.h"
#include "platform/machine/pc.h"
#include "platform/sound/sound_card.h"
#include "platform/web/web_audio.h"
#include "platform/web/web_canvas.h"
#include "platform/web/web_clock.h"

#include <emscripten.h>
#include <string_view>

// The text panel (web_host.js) reads the console's output as a terminal
// would: text, line ends and the clear and colour sequences.
EM_JS(void, web_text_write, (const char* text, unsigned length),
      { Module.tandemixHost.textWrite(UTF8ToString(text, length)); });

namespace tandemix::platform {

std::unique_ptr<Machine> boot_web_machine(MachineConfig config)
{
    auto machine = std::make_unique<Machine>(config, std::make_unique<WebClock>());
    Console& console = machine->console();
    console.set_terminal(true);
    console.set_sink([](std::string_view text) {
        web_text_write(text.data(), static_cast<unsigned>(text.size()));
    });
    WebCanvas& canvas = machine->install(std::make_unique<WebCanvas>());
    install_pc_devices(*machine, canvas);
    install_sound_card(*machine, std::make_unique<WebAudio>());
    return machine;
}

} // namespace tandemix::platform
