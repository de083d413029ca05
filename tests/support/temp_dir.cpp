// SPDX-License-Identifier: MIT
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tandemix::test {

// Gives a test its own directory and whole-file reads and writes inside it, and finds the folder
// of shared samples.
TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tandemix-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const
{
    std::ofstream out(file(name), std::ios::binary);
    out << bytes;
}

std::string TempDir::read(const std::string& name) const
{
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string shared_dir()
{
    const char* configured = std::getenv("TANDEMIX_SHARED");
    std::filesystem::path dir = configured != nullptr ? configured : "../shared";
    std::error_code ignored;
    // A folder without a "fli" directory counts as absent. The default is relative, so it depends
    // on the current directory.
    if (std::filesystem::is_directory(dir / "fli", ignored)) {
        return std::filesystem::canonical(dir, ignored).string();
    }
    return "";
}

} // namespace tandemix::test
