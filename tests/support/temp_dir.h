// SPDX-License-Identifier: MIT
// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.
#pragma once

#include <string>

namespace tandemix::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;

private:
    std::string path_;
};

// The folder of files from elsewhere (FLI and VOC samples), or "" when this
// clone has none.
std::string shared_dir();

} // namespace tandemix::test
