// SPDX-License-Identifier: MIT
// Finding and loading the tool's modules.
#include "tools/fli/module_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace tandemix::fli {

namespace {

// The folder of the running program.
std::filesystem::path program_folder()
{
    std::error_code error;
    // Resolving /proc/self/exe gives the executable's own path, whatever name or folder it was
    // started from.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

} // namespace

void* module_entry(const char* file, const char* entry, std::string& tried)
{
    const std::filesystem::path folder = program_folder();
    for (const std::filesystem::path& path :
         {folder / file, folder / ".." / "lib" / "tandemix" / file}) {
        // RTLD_NOW binds the module's functions here, so a missing library or symbol fails in
        // dlopen and the next path is tried, not later in a call.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            tried += (tried.empty() ? "" : "; ") + std::string(why != nullptr ? why : path.c_str());
            continue;
        }
        // The handle is not closed, since `found` points into the loaded module.
        if (void* found = dlsym(handle, entry)) {
            return found;
        }
        tried += "; " + path.string() + ": no module entry";
    }
    return nullptr;
}

} // namespace tandemix::fli
