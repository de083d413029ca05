// SPDX-License-Identifier: MIT
// The tool's side of the media module: finding and loading it, and the
// reader that forwards to it.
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

const MediaModule* media_module(MediaFailure& problem)
{
    static const MediaModule* loaded = nullptr;
    static MediaFailure failure;
    if (loaded != nullptr || failure) {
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
