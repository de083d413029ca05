// SPDX-License-Identifier: MIT
// Rendering an animation's run to a video, an animated picture or a sound
// file: what `fli render` makes, without a window or a sound device.
//
//     #include <tandemix/render.hpp>
//
//     tandemix::RenderResult r = tandemix::render("clip.fli", "tune.voc", "clip.mp4");
//     std::printf("%.2f s, %lld pictures (%s)\n", r.seconds,
//                 static_cast<long long>(r.pictures), r.codecs.c_str());
//
//     tandemix::render("clip.flc", std::nullopt, "clip.gif",
//                      tandemix::RenderOptions{.scale = 1, .loops = 2});
//
// The run is the player's own, in virtual time and faster than real time:
// with a voice (a Creative Voice File) the animation plays over and over for
// as long as the voice plays, and the file holds the pictures and the sound
// exactly as the player's window and sound device had them; without a voice
// it plays once through (or `loops` passes of the player's loop). An FLC file
// (found by its magic, whatever its name), which the player refuses, plays
// through the same loop and voice driver at its own size, each frame for its
// header's speed (speed 0: a frame per retrace, 70.086 a second).
//
// The kind of file follows OUT's extension: .mp4 (H.264 and AAC), .webm and
// .mkv (VP9 and Opus), .gif and .png/.apng (the pictures exactly, at the
// times they change; no sound), .wav (the sound alone). OUT is written under
// a temporary name beside its own (".clip.mp4.XXXXXX") and takes its name only
// once complete: a failure leaves whatever had the name as it was.
//
// Errors: an animation or voice that cannot be played throws
// tandemix::FliError (<tandemix/fli.hpp>) with the library's result code:
// not_found for a missing animation or voice file, bad_type for a file of
// another kind (a voice file that is not a Creative Voice File too), the
// reading's code for a damaged animation; unknown, with why in what(), for a
// run that shows nothing (an FLI animation alone whose frame count is 0 or
// 32,768 and more, of which the player's once-through run shows nothing);
// cant_create or short_write when OUT cannot be written. Wrong options (a
// scale of 0, loops with a voice, an extension of no kind) throw
// std::invalid_argument.
//
// Threads: each call runs on a machine of its own; calls on different
// threads may run at once.
//
// Signals: a call changes no signal disposition. The program's own handlers
// see its signals during the call, and a signal that ends the program (an
// unhandled Ctrl-C) ends it as it would without the call.
//
// Link: library tandemix_api_render, which brings ffmpeg's libraries:
// find_package(Tandemix COMPONENTS render) and target Tandemix::api_render,
// or `pkg-config tandemix-api-render`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tandemix {

struct RenderOptions {
    double fps = 0;        // frames a second, 1 to 1000; 0: each picture as long as it shows
    int scale = 2;         // each pixel as scale x scale, 1 to 16
    int loops = 0;         // without a voice: passes of the player's loop, 1 to 32767; 0: once
    double seconds = 3600; // the run stops after this long, for a voice that repeats without end
    // The file's own pixels, square, in every kind; otherwise a 320 x 200
    // animation is 4:3 (GIF and APNG 320 * scale x 240 * scale, videos with
    // 5:6 pixels), as `fli render` writes it without --square.
    bool square = false;
};

// What was written.
struct RenderResult {
    double seconds = 0;        // the file's length
    std::int64_t pictures = 0; // pictures written (0 in a .wav file)
    std::string codecs;        // "h264, aac"
    bool stopped = false;      // the run reached `seconds` and was cut there
};

// Runs `animation` (with `voice`, if given) and writes the run to `out`.
// Throws FliError or std::invalid_argument as above.
RenderResult render(const std::filesystem::path& animation,
                    const std::optional<std::filesystem::path>& voice,
                    const std::filesystem::path& out, const RenderOptions& options = {});

} // namespace tandemix
