// SPDX-License-Identifier: MIT
// The media module's entry: the one symbol the tool looks up. GIF files are
// written here; the other kinds and all reading go to ffmpeg's part
// (libfli_media_av.so, in this module's folder), loaded when first needed,
// so that writing a GIF loads none of ffmpeg's libraries (some 20 ms).
#include "media/gif_writer.h"
#include "media/media.h"

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace tandemix::fli {
namespace {

const char* const AV_MODULE_FILE = "libfli_media_av.so";

// ffmpeg's part, loaded once; null with why in `problem` when it cannot be.
const MediaModule* av_module(MediaFailure& problem)
{
    static std::once_flag once;
    static const MediaModule* loaded = nullptr;
    static MediaFailure failure;
    std::call_once(once, [] {
        static const char here = 0;
        std::filesystem::path path = AV_MODULE_FILE;
        Dl_info info{};
        if (dladdr(&here, &info) != 0 && info.dli_fname != nullptr) {
            path = std::filesystem::path(info.dli_fname).parent_path() / AV_MODULE_FILE;
        }
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            failure = MediaFailure(MediaError::module_not_loaded, why != nullptr ? why : path);
            return;
        }
        auto entry = reinterpret_cast<const MediaModule* (*)()>(
            dlsym(handle, "tandemix_fli_media_av_module"));
        if (entry == nullptr) {
            failure =
                MediaFailure(MediaError::module_not_loaded, path.string() + ": no module entry");
            return;
        }
        loaded = entry();
    });
    problem = failure;
    return loaded;
}

// ffmpeg's reader, loaded at the first open.
class ModuleSource final : public PictureSource {
public:
    MediaFailure open(const std::string& path, bool accept_damaged) override
    {
        MediaFailure why;
        const MediaModule* av = av_module(why);
        if (av == nullptr) {
            problem_ =
                MediaFailure(MediaError::module_not_loaded_reading, path, why.details().at(0));
            return problem_;
        }
        inner_.reset(av->make_source());
        return inner_->open(path, accept_damaged);
    }
    bool next(Picture& picture, double& start, double& duration) override
    {
        return inner_ && inner_->next(picture, start, duration);
    }
    const MediaFailure& problem() const override { return inner_ ? inner_->problem() : problem_; }
    const MediaDamage& damage() const override { return inner_ ? inner_->damage() : damage_; }
    bool animation() const override { return inner_ && inner_->animation(); }
    double rate() const override { return inner_ ? inner_->rate() : 0; }

private:
    std::unique_ptr<PictureSource> inner_;
    MediaFailure problem_;
    MediaDamage damage_;
};

MediaSink* make_module_sink()
{
    // GIF through the writer of its own, every other kind through ffmpeg's part.
    return make_kind_sink([](MediaFailure& problem) -> MediaSink* {
        const MediaModule* av = av_module(problem);
        return av != nullptr ? av->make_sink() : nullptr;
    });
}
PictureSource* make_module_source()
{
    return new ModuleSource();
}

} // namespace
} // namespace tandemix::fli

extern "C" __attribute__((visibility("default"))) const tandemix::fli::MediaModule*
tandemix_fli_media_module()
{
    static const tandemix::fli::MediaModule module{tandemix::fli::make_module_sink,
                                                   tandemix::fli::make_module_source};
    return &module;
}
