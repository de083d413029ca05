// SPDX-License-Identifier: MIT
// tandemix::play: the player's whole run on a real machine of its own.
#include "tandemix/play.hpp"

#include "front/player.h"
#include "platform/host/boot.h"

#include <string>
#include <vector>

namespace tandemix {

int play(const std::filesystem::path& animation, const std::optional<std::filesystem::path>& voice)
{
    std::vector<std::string> words = {"tandemix", animation.string()};
    if (voice) {
        words.push_back(voice->string());
    }
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    auto machine = platform::boot_real_machine({}, "tandemix");
    platform::Machine::Scope scope(*machine);
    return tandemix_main(static_cast<int>(words.size()), argv.data());
}

} // namespace tandemix
