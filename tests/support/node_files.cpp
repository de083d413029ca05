// SPDX-License-Identifier: MIT
#include "tests/support/node_files.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace tandemix::test {

// Makes socket and device names in the file system, and reports a refusal by the host as false.
bool make_socket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path's NUL must fit as well, since the copy below takes size() + 1 bytes.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

bool make_device(const std::string& path, unsigned major, unsigned minor)
{
    // 0600 lets the owner alone read and write, less what the umask removes.
    return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(major, minor)) == 0;
}

} // namespace tandemix::test
