// SPDX-License-Identifier: MIT
// The tool's side of the media module: finding and loading it, and the
// writer and reader that forward to it.
#include "tools/fli/media_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace tandemix::fli {

namespace {

// The folder of the running program: the module is looked for beside it (the
// build tree) or in ../lib/tandemix (an installation), never on a search
// path that the environment or the working folder could change.
std::filesystem::path program_folder()
{
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

const char* const MODULE_FILE = "libfli_media.so";

} // namespace

const MediaModule* media_module(std::string& problem)
{
    static const MediaModule* loaded = nullptr;
    static std::string failure;
    if (loaded != nullptr || !failure.empty()) {
        problem = failure;
        return loaded;
    }
    std::filesystem::path folder = program_folder();
    std::string tried;
    for (const std::filesystem::path& path :
         {folder / MODULE_FILE, folder / ".." / "lib" / "tandemix" / MODULE_FILE}) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            tried += (tried.empty() ? "" : "; ") + std::string(why != nullptr ? why : path.c_str());
            continue;
        }
        auto entry =
            reinterpret_cast<const MediaModule* (*)()>(dlsym(handle, "tandemix_fli_media_module"));
        if (entry != nullptr) {
            loaded = entry();
            return loaded;
        }
        tried += "; " + path.string() + ": no module entry";
    }
    failure = "ffmpeg's libraries cannot be loaded (" + tried + ")";
    problem = failure;
    return nullptr;
}

MediaWriter::MediaWriter()
{
    if (const MediaModule* m = media_module(problem_)) {
        sink_.reset(m->make_sink());
    }
}
MediaWriter::~MediaWriter() = default;

std::string MediaWriter::open(const std::string& path, MediaKind kind, const VideoStream* video,
                              const AudioStream* audio)
{
    return sink_ ? sink_->open(path, kind, video, audio) : problem_;
}
std::string MediaWriter::codecs() const
{
    return sink_ ? sink_->codecs() : "";
}
int MediaWriter::audio_rate() const
{
    return sink_ ? sink_->audio_rate() : 0;
}
std::string MediaWriter::picture_rgb(const std::uint8_t* rgb, std::int64_t pts,
                                     std::int64_t duration)
{
    return sink_ ? sink_->picture_rgb(rgb, pts, duration) : problem_;
}
std::string MediaWriter::picture_indexed(const std::uint8_t* pixels, const std::uint32_t* colours,
                                         std::int64_t pts, std::int64_t duration)
{
    return sink_ ? sink_->picture_indexed(pixels, colours, pts, duration) : problem_;
}
std::string MediaWriter::sound(const void* samples, std::size_t frames)
{
    return sink_ ? sink_->sound(samples, frames) : problem_;
}
std::string MediaWriter::finish()
{
    return sink_ ? sink_->finish() : problem_;
}

AvPictures::AvPictures()
{
    if (const MediaModule* m = media_module(problem_)) {
        source_.reset(m->make_source());
    }
}
AvPictures::~AvPictures() = default;

std::string AvPictures::open(const std::string& path)
{
    return source_ ? source_->open(path) : path + ": " + problem_;
}
bool AvPictures::next(Picture& picture, double& start, double& duration)
{
    return source_ && source_->next(picture, start, duration);
}
const std::string& AvPictures::problem() const
{
    return source_ ? source_->problem() : problem_;
}
bool AvPictures::animation() const
{
    return source_ && source_->animation();
}
double AvPictures::rate() const
{
    return source_ ? source_->rate() : 0;
}

} // namespace tandemix::fli
