// SPDX-License-Identifier: MIT
// The tool's side of the media module: finding and loading it, and the
// reader that forwards to it.
#include "tools/fli/media_loader.h"

#include "tools/fli/module_loader.h"

#include <unistd.h>

namespace tandemix::fli {

namespace {

const char* const MODULE_FILE = "libfli_media.so";

} // namespace

const MediaModule* media_module(MediaFailure& problem)
{
    static const MediaModule* loaded = nullptr;
    static MediaFailure failure;
    if (loaded != nullptr || failure) {
        problem = failure;
        return loaded;
    }
    std::string tried;
    if (void* entry = module_entry(MODULE_FILE, "tandemix_fli_media_module", tried)) {
        loaded = reinterpret_cast<const MediaModule* (*)()>(entry)();
        return loaded;
    }
    failure = MediaFailure(MediaError::module_not_loaded, tried);
    problem = failure;
    return nullptr;
}

AvPictures::AvPictures()
{
    if (const MediaModule* m = media_module(problem_)) {
        source_.reset(m->make_source());
    }
}
AvPictures::~AvPictures() = default;

MediaFailure AvPictures::open(const std::string& path, bool accept_damaged)
{
    if (!source_) {
        // The module's failure, which names what each attempt to load it said.
        return MediaFailure(MediaError::module_not_loaded_reading, path, problem_.details().at(0));
    }
    return source_->open(path, accept_damaged);
}
bool AvPictures::next(Picture& picture, double& start, double& duration)
{
    return source_ && source_->next(picture, start, duration);
}
const MediaFailure& AvPictures::problem() const
{
    return source_ ? source_->problem() : problem_;
}
const MediaDamage& AvPictures::damage() const
{
    return source_ ? source_->damage() : none_;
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
