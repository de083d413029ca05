// SPDX-License-Identifier: MIT
// Playing an animation in a window, as the tandemix player does: over and
// over for as long as the voice (a Creative Voice File) plays, or once
// through, silently, without one. Library tandemix_api_host (target
// Tandemix::api_host, `pkg-config tandemix-api-host`), which brings SDL2.
//
//     int status = tandemix::play("clip.fli", "tune.voc");
//
// The call takes the terminal (the player's credit screen), the sound device
// and a window for its whole run; SDL wants it on the main thread.
#pragma once

#include <filesystem>
#include <optional>

namespace tandemix {

// The player's exit status: 0 when the voice played to its end (or the
// animation was shown once); 2 no sound device, 3 no interrupt, 4 the voice
// driver failed, 5 the voice file does not open, 6 it starts no voice, 7 no
// window can be shown, 8 the animation cannot be played (its message was
// printed). As in the player, closing the window or an end signal ends the
// process (status 150, 128 + the signal) after giving the terminal, the
// window and the sound device back.
int play(const std::filesystem::path& animation,
         const std::optional<std::filesystem::path>& voice = std::nullopt);

} // namespace tandemix
