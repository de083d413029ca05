// SPDX-License-Identifier: MIT
// tandemix::render: the engine of `fli render` (tools/render) on a machine of
// its own, writing through ffmpeg's libraries linked in (tools/fli/encode.cpp)
// rather than through the tool's media module, which is found beside the
// tool's program and not beside a user's.
#include "tandemix/render.hpp"

#include "api/api_output.h"
#include "front/player.h"
#include "media/media.h"
#include "output/file_kind.h"
#include "output/safe_output.h"
#include "render/render_run.h"
#include "tandemix/fli.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tandemix {

namespace {

namespace fs = std::filesystem;

void check_options(const RenderOptions& o, bool voice)
{
    if (!(o.fps == 0 || (o.fps >= 1 && o.fps <= 1000))) {
        throw std::invalid_argument(
            "fps is 1 to 1000, or 0 for each picture held as long as it shows");
    }
    if (o.scale < 1 || o.scale > 16) {
        throw std::invalid_argument("scale is 1 to 16");
    }
    if (o.loops < 0 || o.loops > 32767) {
        throw std::invalid_argument("loops is 1 to 32767, or 0 for once through");
    }
    if (voice && o.loops != 0) {
        throw std::invalid_argument(
            "loops are for an animation without a voice (the voice decides)");
    }
    if (!(o.seconds >= 0.001 && o.seconds <= 1e7)) {
        throw std::invalid_argument("seconds is 0.001 to 10,000,000");
    }
}

// The library's code for a write that failed: a write that came short (a
// packet, the file's close or its end), or a file that could not be made.
FliCode write_code(const fli::RenderFailure& failure)
{
    if (failure.code() == fli::RenderError::passed_on) {
        fli::MediaError media = failure.lower().code();
        if (media == fli::MediaError::writing_failed || media == fli::MediaError::end_not_written) {
            return FliCode::short_write;
        }
    }
    return FliCode::cant_create;
}

} // namespace

RenderResult render(const fs::path& animation, const std::optional<fs::path>& voice,
                    const fs::path& out, const RenderOptions& options)
{
    check_options(options, voice.has_value());
    std::optional<fli::MediaKind> kind = fli::media_kind_of(out.string());
    if (!kind) {
        throw std::invalid_argument(out.string() + ": the extension names no kind of file (.mp4, "
                                                   ".webm, .mkv, .gif, .png, .apng or .wav)");
    }
    std::vector<std::string> inputs = {animation.string()};
    if (voice) {
        inputs.push_back(voice->string());
    }
    // By name, hard link or symbolic link; and what OUT is through its links.
    if (output_is_input(out.string(), inputs)) {
        throw std::invalid_argument(out.string() + " is also an input");
    }
    OutputTarget target;
    api::check_output(resolve_output(out.string(), target), out.string());
    // A pipe or device as an input is refused before the run opens it.
    for (const std::string& input : inputs) {
        if (std::string refusal = input_refusal(input); !refusal.empty()) {
            throw FliError(FliCode::not_found, input, refusal);
        }
    }

    fli::RenderJob job{animation.string(),
                       voice ? voice->string() : "",
                       *kind,
                       options.fps,
                       options.scale,
                       options.loops,
                       options.seconds};
    job.square = options.square;
    fli::RenderRun run(std::move(job));
    const fli::RenderPlayed& played = run.play();
    std::string problem = played.problem.text();
    switch (played.status) {
    case EXIT_PLAYED: break;
    case EXIT_SOUND_NOT_OPENED:
        throw FliError(FliCode::not_found, voice->string(), "the voice file cannot be opened");
    case EXIT_VOICE_ERROR:
        throw FliError(FliCode::bad_type, voice->string(),
                       "not a Creative Voice File, or no voice in it");
    case EXIT_PLAYBACK_FAILED:
        throw FliError(played.code != 0 ? static_cast<FliCode>(played.code) : FliCode::unknown,
                       animation.string(), problem);
    default:
        throw FliError(FliCode::unknown, animation.string(),
                       problem.empty() ? "the run failed" : problem);
    }

    // ffmpeg's writer opens the name it is given with truncation: the
    // temporary file is made first, exclusively, and that name is passed.
    SafeOutput temp(out.string(), {.make_file = true});
    api::check_output(temp.problem(), out.string());
    fli::RenderWritten written;
    std::unique_ptr<fli::MediaSink> sink(fli::make_av_sink());
    fli::RenderFailure failure = run.write(*sink, temp.temp(), written);
    sink.reset(); // closes the file
    if (failure) {
        throw FliError(write_code(failure), out.string(), failure.text());
    }
    api::check_output(temp.commit(), out.string());
    return RenderResult{played.seconds, written.frames, written.codecs, played.stopped};
}

} // namespace tandemix
