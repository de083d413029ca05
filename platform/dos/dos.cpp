// SPDX-License-Identifier: MIT
#include "platform/dos/dos.h"

#include "platform/dos/dos_memory.h"
#include "platform/machine/shutdown.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace tandemix::platform {

namespace {

// The disk transfer area is 128 bytes. Find first and next put their entry
// at its start, 43 bytes:
//   offset 0   21 bytes  DOS's own: the search's state. Here byte 0 is the
//                        drive letter 'C' and bytes 1-2 the search's number
//                        (little-endian), by which find next resumes it; the
//                        rest are 0
//   offset 21  byte      attributes of the match
//   offset 22  16-bit    time: hour << 11 | minute << 5 | second / 2
//   offset 24  16-bit    date: (year - 1980) << 9 | month << 5 | day
//   offset 26  32-bit    size in bytes
//   offset 30  13 bytes  name and its terminator (8.3: at most 12 characters)
constexpr std::uint16_t DTA_BYTES = 128;
constexpr std::uint16_t DTA_SEARCH_BYTES = 21;
constexpr std::uint16_t DTA_SEARCH_DRIVE = 0;
constexpr std::uint16_t DTA_SEARCH_NUMBER = 1;
constexpr std::uint16_t DTA_ATTRIBUTE = 21;
constexpr std::uint16_t DTA_TIME = 22;
constexpr std::uint16_t DTA_DATE = 24;
constexpr std::uint16_t DTA_SIZE = 26;
constexpr std::uint16_t DTA_NAME = 30;
constexpr std::uint16_t DTA_NAME_BYTES = 13;
constexpr std::size_t DTA_NAME_MAX = DTA_NAME_BYTES - 1;
constexpr std::uint16_t DTA_ENTRY_BYTES = DTA_NAME + DTA_NAME_BYTES;
static_assert(DTA_ENTRY_BYTES == 43 && DTA_ATTRIBUTE == DTA_SEARCH_BYTES);
constexpr std::uint8_t SEARCH_DRIVE_LETTER = 'A' + Dos::DRIVE_C;

// Open (3Dh): the access code is AL's low three bits.
constexpr std::uint8_t OPEN_ACCESS_BITS = 0x07;

// Get current directory (47h): the text, without drive or leading backslash,
// and its terminator fill at most the caller's 64 bytes.
constexpr std::size_t DIRECTORY_TEXT_MAX = 63;

constexpr std::uint8_t ATTR_READ_ONLY = 0x01;
constexpr std::uint8_t ATTR_HIDDEN = 0x02;
constexpr std::uint8_t ATTR_SYSTEM = 0x04;
constexpr std::uint8_t ATTR_DIRECTORY = 0x10;
constexpr std::uint8_t ATTR_ARCHIVE = 0x20;

std::uint16_t code(DosError e)
{
    return static_cast<std::uint16_t>(e);
}

// DOS error for a failed host call on a path.
std::uint16_t path_error(int error, const std::string& path)
{
    switch (error) {
    case ENOENT: {
        auto slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0) {
            return code(DosError::file_not_found);
        }
        struct stat st {};
        std::string parent = path.substr(0, slash);
        bool parent_is_dir = ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return code(parent_is_dir ? DosError::file_not_found : DosError::path_not_found);
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return code(DosError::path_not_found);
    case EMFILE:
    case ENFILE: return code(DosError::too_many_open_files);
    case EXDEV: return code(DosError::not_same_device);
    default: return code(DosError::access_denied);
    }
}

// DOS's case-sensitive wildcard match: `*` any run of characters, `?` one;
// "*.*" matches every name, with or without a dot.
bool matches(const char* pattern, const char* name)
{
    if (std::strcmp(pattern, "*.*") == 0) {
        return true;
    }
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') {
        ++pattern;
    }
    return *pattern == '\0';
}

void dos_time(time_t when, std::uint16_t& time, std::uint16_t& date)
{
    std::tm local{};
    localtime_r(&when, &local);
    int year = std::clamp(local.tm_year + 1900 - 1980, 0, 127);
    time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                      (local.tm_sec / 2));
    date = static_cast<std::uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

} // namespace

Dos::Dos(Machine& machine) : machine_(machine), handles_(MAX_HANDLES)
{
    // Standard devices: input, output, error, aux and printer (the last two
    // are the null device).
    for (int n = 0; n < FIRST_FILE_HANDLE; ++n) {
        Handle& h = handles_[static_cast<std::size_t>(n)];
        h.fd = n <= STDERR_FILENO ? n : -1;
        h.access = n == STDIN_FILENO ? Access::read : Access::write;
        h.device = true;
        h.open = true;
    }
    static const int dta_key = 0;
    dta_ = machine_.static_block(&dta_key, DTA_BYTES);
}

Dos::~Dos()
{
    for (auto& h : handles_) {
        if (h.open && !h.device && h.fd >= 0) {
            ::close(h.fd);
        }
    }
    put_back_directory();
}

void Dos::put_back_directory()
{
    if (saved_directory_fd_ < 0) {
        return;
    }
    // Nothing to do about a failure: the directory may be gone by now.
    [[maybe_unused]] int changed = ::fchdir(saved_directory_fd_);
    ::close(saved_directory_fd_);
    saved_directory_fd_ = -1;
}

int Dos::open_files() const
{
    return static_cast<int>(std::count_if(handles_.begin() + FIRST_FILE_HANDLE, handles_.end(),
                                          [](const Handle& h) { return h.open; }));
}

int Dos::host_fd(std::uint16_t number) const
{
    if (number >= handles_.size() || !handles_[number].open) {
        return -1;
    }
    return handles_[number].fd;
}

std::optional<DosFault> Dos::take_fault(std::uint8_t function)
{
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->function != function) {
            continue;
        }
        if (it->skip > 0) {
            --it->skip;
            return std::nullopt;
        }
        DosFault fault = *it;
        faults_.erase(it);
        return fault;
    }
    return std::nullopt;
}

void Dos::call(Registers& r)
{
    Registers in = r;
    machine_.enter_dos();
    r.set_carry(false);
    const int host_error_before = host_error_;
    host_error_ = 0;
    std::optional<DosFault> fault = take_fault(r.ah());
    if (fault && fault->kind == DosFault::Kind::fail) {
        r.fail(fault->error);
    } else {
        dispatch(r, fault);
    }
    if (!r.carry()) {
        host_error_ = host_error_before; // kept until another call fails
    }
    machine_.leave_dos();
    if (recording_) {
        calls_.push_back(DosCall{in, r});
    }
}

void Dos::dispatch(Registers& r, const std::optional<DosFault>& fault)
{
    std::optional<std::uint16_t> limit;
    if (fault) {
        limit = fault->bytes;
    }
    switch (r.ah()) {
    case 0x0E: select_drive(r); break;      // select default drive
    case 0x19: current_drive(r); break;     // get default drive
    case 0x1A: set_dta(r); break;           // set disk transfer area
    case 0x2F: get_dta(r); break;           // get disk transfer area
    case 0x39: make_directory(r); break;    // make directory
    case 0x3A: remove_directory(r); break;  // remove directory
    case 0x3B: change_directory(r); break;  // change current directory
    case 0x3C: create_file(r); break;       // create or truncate file
    case 0x3D: open_file(r); break;         // open existing file
    case 0x3E: close_file(r); break;        // close handle
    case 0x3F: read_file(r, limit); break;  // read from handle
    case 0x40: write_file(r, limit); break; // write to handle
    case 0x41: delete_file(r); break;       // delete file
    case 0x42: seek_file(r); break;         // move file pointer
    case 0x47: current_directory(r); break; // get current directory
    case 0x48: allocate_memory(r); break;   // allocate memory
    case 0x49: free_memory(r); break;       // free memory
    case 0x4A: resize_memory(r); break;     // resize memory block
    case 0x4E: find_first(r); break;        // find first matching file
    case 0x4F: find_next(r); break;         // find next matching file
    case 0x56: rename_file(r); break;       // rename file
    default: r.fail(code(DosError::invalid_function)); break;
    }
}

std::optional<std::string> Dos::host_path(std::uint16_t segment, std::uint16_t offset,
                                          std::uint16_t& error) const
{
    const Memory& memory = machine_.memory();
    std::string path(memory.text(segment, offset, SEGMENT_BYTES));
    if (path.size() >= 2 && path[1] == ':') {
        char drive = static_cast<char>(path[0] | 0x20);
        if (drive != 'c') {
            error = code(DosError::path_not_found);
            return std::nullopt;
        }
        path.erase(0, 2);
        if (path.empty()) {
            path = ".";
        }
    }
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty()) {
        error = code(DosError::file_not_found);
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> Dos::path_argument(Registers& r, std::uint16_t segment,
                                              std::uint16_t offset) const
{
    std::uint16_t error = 0;
    auto path = host_path(segment, offset, error);
    if (!path) {
        r.fail(error);
    }
    return path;
}

Dos::Handle* Dos::handle(std::uint16_t number)
{
    if (number >= handles_.size() || !handles_[number].open) {
        return nullptr;
    }
    return &handles_[number];
}

int Dos::free_handle() const
{
    for (std::size_t n = FIRST_FILE_HANDLE; n < handles_.size(); ++n) {
        if (!handles_[n].open) {
            return static_cast<int>(n);
        }
    }
    return -1;
}

std::uint16_t Dos::host_failure(int error, const std::string& path)
{
    host_error_ = error;
    return path_error(error, path);
}

Dos::Handle Dos::file_handle(int fd, Access access, const struct stat& st)
{
    Handle h;
    h.fd = fd;
    h.access = access;
    h.open = true;
    h.buffered = S_ISREG(st.st_mode);
    h.file_device = static_cast<std::uint64_t>(st.st_dev);
    h.file_inode = static_cast<std::uint64_t>(st.st_ino);
    return h;
}

void Dos::put_handle(Handle& slot, Handle fresh)
{
    fresh.ahead = std::move(slot.ahead);
    slot = std::move(fresh);
}

int Dos::open_regular(Registers& r, const std::string& path, int flags, mode_t mode,
                      struct stat& st)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer (or a device that
    // is not ready) waits for ever.
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR) {
        machine_.shutdown().poll();
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    }
    if (fd < 0) {
        r.fail(host_failure(errno, path));
        return -1;
    }
    // Only regular files: a FIFO, socket, device or directory is access
    // denied, as DOS gives it for what it cannot open as a file.
    int status_flags = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        status_flags = ::fcntl(fd, F_GETFL);
    }
    if (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        r.fail(code(DosError::access_denied));
        return -1;
    }
    return fd;
}

void Dos::drop_ahead(Handle& h)
{
    if (h.next < h.end) {
        // Back from the end of the read-ahead to the handle's position; a
        // seek to an offset already reached cannot fail.
        [[maybe_unused]] off_t at =
            ::lseek(h.fd, static_cast<off_t>(h.ahead_at + h.next), SEEK_SET);
    }
    h.ahead_at += h.next;
    h.next = 0;
    h.end = 0;
}

void Dos::file_changed(const Handle& h)
{
    if (!h.buffered) {
        return;
    }
    for (auto& other : handles_) {
        if (other.open && other.buffered && other.file_device == h.file_device &&
            other.file_inode == h.file_inode) {
            drop_ahead(other);
        }
    }
}

std::int64_t Dos::read_ahead(Handle& h, std::uint8_t* buffer, std::uint32_t want)
{
    auto take = [&](std::uint32_t got) {
        auto n = static_cast<std::uint32_t>(std::min<std::size_t>(h.end - h.next, want - got));
        if (n > 0) {
            std::memcpy(buffer + got, h.ahead.data() + h.next, n);
            h.next += n;
        }
        return got + n;
    };
    std::uint32_t got = take(0);
    if (got == want) {
        return got;
    }
    // Dry: one host read gives the rest of this read straight to the caller
    // and refills the read-ahead behind it, so that the bytes of a large
    // read are copied once, not twice. A refill that comes short of what
    // the caller still wants is the end of the file.
    static_assert(READ_AHEAD_BYTES > UINT16_MAX);
    h.ahead.resize(READ_AHEAD_BYTES);
    h.ahead_at += h.end;
    h.next = 0;
    h.end = 0;
    const std::size_t rest = want - got;
    iovec parts[2] = {{buffer + got, rest}, {h.ahead.data(), READ_AHEAD_BYTES}};
    ssize_t n = ::readv(h.fd, parts, 2);
    ++host_read_calls_;
    while (n < 0 && errno == EINTR) {
        machine_.shutdown().poll(); // a signal that ends the program ends it here
        n = ::readv(h.fd, parts, 2);
        ++host_read_calls_;
    }
    if (n < 0) {
        return got == 0 ? -1 : static_cast<std::int64_t>(got);
    }
    const std::size_t direct = std::min(static_cast<std::size_t>(n), rest);
    h.ahead_at += direct;
    h.end = static_cast<std::size_t>(n) - direct;
    return got + static_cast<std::uint32_t>(direct);
}

std::int64_t Dos::read_straight(Handle& h, std::uint8_t* buffer, std::uint32_t want)
{
    std::uint32_t got = 0;
    while (h.fd >= 0 && got < want) {
        ssize_t n = ::read(h.fd, buffer + got, want - got);
        ++host_read_calls_;
        if (n < 0 && errno == EINTR) {
            machine_.shutdown().poll(); // a signal that ends the program ends it here
            continue;
        }
        if (n < 0) {
            return got == 0 ? -1 : static_cast<std::int64_t>(got);
        }
        // A short read of a file is its end; a device gives what it has.
        bool short_read = static_cast<std::uint32_t>(n) < want - got;
        got += static_cast<std::uint32_t>(n);
        if (short_read || h.device) {
            break;
        }
    }
    return got;
}

void Dos::create_file(Registers& r)
{
    auto path = path_argument(r, r.ds, r.dx);
    if (!path) {
        return;
    }
    int slot = free_handle();
    if (slot < 0) {
        r.fail(code(DosError::too_many_open_files));
        return;
    }
    mode_t mode = (r.cx & ATTR_READ_ONLY) != 0 ? 0444 : 0666;
    struct stat st {};
    int fd = open_regular(r, *path, O_RDWR | O_CREAT | (exclusive_creates_ ? O_EXCL : O_TRUNC),
                          mode, st);
    if (fd < 0) {
        return;
    }
    Handle& h = handles_[static_cast<std::size_t>(slot)];
    put_handle(h, file_handle(fd, Access::read_write, st));
    file_changed(h); // truncated under any other handle open on it
    r.ax = static_cast<std::uint16_t>(slot);
}

void Dos::open_file(Registers& r)
{
    std::uint8_t access = r.al() & OPEN_ACCESS_BITS;
    if (access > static_cast<std::uint8_t>(Access::read_write)) {
        r.fail(code(DosError::invalid_access));
        return;
    }
    auto path = path_argument(r, r.ds, r.dx);
    if (!path) {
        return;
    }
    int slot = free_handle();
    if (slot < 0) {
        r.fail(code(DosError::too_many_open_files));
        return;
    }
    static constexpr int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    struct stat st {};
    int fd = open_regular(r, *path, flags[access], 0, st);
    if (fd < 0) {
        return;
    }
    put_handle(handles_[static_cast<std::size_t>(slot)],
               file_handle(fd, static_cast<Access>(access), st));
    r.ax = static_cast<std::uint16_t>(slot);
}

void Dos::close_file(Registers& r)
{
    Handle* h = handle(r.bx);
    if (h == nullptr) {
        r.fail(code(DosError::invalid_handle));
        return;
    }
    if (!h->device && h->fd >= 0) {
        ::close(h->fd);
    }
    put_handle(*h, Handle{});
}

void Dos::read_file(Registers& r, std::optional<std::uint16_t> limit)
{
    Handle* h = handle(r.bx);
    if (h == nullptr) {
        r.fail(code(DosError::invalid_handle));
        return;
    }
    if (h->access == Access::write) {
        r.fail(code(DosError::access_denied));
        return;
    }
    std::uint32_t want = limit ? std::min(*limit, r.cx) : r.cx;
    // Straight into the caller's buffer unless it wraps at its segment's end.
    bool direct = want <= SEGMENT_BYTES - r.dx;
    std::vector<std::uint8_t> bounce(direct ? 0 : want);
    std::uint8_t* buffer = direct ? machine_.memory().at(r.ds, r.dx, want) : bounce.data();
    std::int64_t n = h->buffered ? read_ahead(*h, buffer, want) : read_straight(*h, buffer, want);
    if (n < 0) {
        r.fail(code(DosError::access_denied));
        return;
    }
    auto got = static_cast<std::uint32_t>(n);
    if (!direct) {
        machine_.memory().copy_in(r.ds, r.dx, bounce.data(), got);
    }
    r.ax = static_cast<std::uint16_t>(got);
}

void Dos::write_file(Registers& r, std::optional<std::uint16_t> limit)
{
    Handle* h = handle(r.bx);
    if (h == nullptr) {
        r.fail(code(DosError::invalid_handle));
        return;
    }
    if (h->access == Access::read) {
        r.fail(code(DosError::access_denied));
        return;
    }
    // Writes go at the handle's position, not at the end of its read-ahead.
    drop_ahead(*h);
    if (r.cx == 0) {
        // A write of 0 bytes sets the file's length to the current position.
        if (!h->device) {
            off_t at = ::lseek(h->fd, 0, SEEK_CUR);
            if (at < 0 || ::ftruncate(h->fd, at) != 0) {
                r.fail(code(DosError::access_denied));
                return;
            }
            file_changed(*h);
        }
        r.ax = 0;
        return;
    }
    std::uint32_t want = limit ? std::min(*limit, r.cx) : r.cx;
    bool direct = want <= SEGMENT_BYTES - r.dx;
    std::vector<std::uint8_t> bounce(direct ? 0 : want);
    if (!direct) {
        machine_.memory().copy_out(r.ds, r.dx, bounce.data(), want);
    }
    const std::uint8_t* buffer = direct ? machine_.memory().at(r.ds, r.dx, want) : bounce.data();
    if (h->fd < 0) { // the null device takes everything
        r.ax = static_cast<std::uint16_t>(want);
        return;
    }
    std::uint32_t put = 0;
    while (put < want) {
        ssize_t n = ::write(h->fd, buffer + put, want - put);
        if (n < 0 && errno == EINTR) {
            machine_.shutdown().poll(); // a signal that ends the program ends it here
            continue;
        }
        if (n <= 0) {
            // A full disk is a short count, not an error.
            if (put == 0 && n < 0 && errno != ENOSPC && errno != EFBIG) {
                host_error_ = errno;
                r.fail(code(DosError::access_denied));
                return;
            }
            break;
        }
        put += static_cast<std::uint32_t>(n);
    }
    if (put > 0) {
        h->ahead_at += put;
        file_changed(*h);
    }
    r.ax = static_cast<std::uint16_t>(put);
}

void Dos::delete_file(Registers& r)
{
    auto path = path_argument(r, r.ds, r.dx);
    if (!path) {
        return;
    }
    struct stat st {};
    if (::lstat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        r.fail(code(DosError::access_denied));
        return;
    }
    if (::unlink(path->c_str()) != 0) {
        r.fail(host_failure(errno, *path));
    }
}

void Dos::seek_file(Registers& r)
{
    Handle* h = handle(r.bx);
    if (h == nullptr) {
        r.fail(code(DosError::invalid_handle));
        return;
    }
    std::uint8_t origin = r.al();
    if (origin > 2) {
        r.fail(code(DosError::invalid_function));
        return;
    }
    auto offset = static_cast<std::int32_t>((static_cast<std::uint32_t>(r.cx) << 16) | r.dx);
    if (h->device || h->fd < 0) {
        r.ax = 0; // devices have no position
        r.dx = 0;
        return;
    }
    // The host offset is at the end of the read-ahead: a position within it
    // needs no host seek, and one from the current position counts back.
    std::int64_t here = static_cast<std::int64_t>(h->ahead_at + h->next);
    std::int64_t unread = static_cast<std::int64_t>(h->end - h->next);
    std::int64_t target = origin == 0 ? offset : here + offset;
    auto ahead_at = static_cast<std::int64_t>(h->ahead_at);
    off_t at = 0;
    if (origin != 2 && h->end > 0 && target >= ahead_at &&
        target <= ahead_at + static_cast<std::int64_t>(h->end)) {
        h->next = static_cast<std::size_t>(target - ahead_at);
        at = static_cast<off_t>(target);
    } else {
        static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        at = ::lseek(h->fd, origin == 1 ? offset - unread : offset, whence[origin]);
        if (at >= 0) {
            h->ahead_at = static_cast<std::uint64_t>(at);
            h->next = 0;
            h->end = 0;
        }
    }
    if (at < 0 || at > static_cast<off_t>(UINT32_MAX)) {
        r.fail(code(DosError::seek_error));
        return;
    }
    auto position = static_cast<std::uint32_t>(at);
    r.ax = static_cast<std::uint16_t>(position & 0xFFFF);
    r.dx = static_cast<std::uint16_t>(position >> 16);
}

void Dos::rename_file(Registers& r)
{
    auto from = path_argument(r, r.ds, r.dx);
    if (!from) {
        return;
    }
    auto to = path_argument(r, r.es, r.di);
    if (!to) {
        return;
    }
    struct stat st {};
    if (::lstat(from->c_str(), &st) != 0) {
        r.fail(host_failure(errno, *from));
        return;
    }
    if (::lstat(to->c_str(), &st) == 0) {
        r.fail(code(DosError::access_denied)); // DOS never replaces a file
        return;
    }
    if (::rename(from->c_str(), to->c_str()) != 0) {
        r.fail(host_failure(errno, *to));
    }
}

void Dos::make_directory(Registers& r)
{
    auto path = path_argument(r, r.ds, r.dx);
    if (!path) {
        return;
    }
    if (::mkdir(path->c_str(), 0777) != 0) {
        const int error = errno;
        const std::uint16_t dos_error = host_failure(error, *path);
        r.fail(error == ENOENT ? code(DosError::path_not_found) : dos_error);
    }
}

void Dos::remove_directory(Registers& r)
{
    auto path = path_argument(r, r.ds, r.dx);
    if (!path) {
        return;
    }
    char here[PATH_MAX];
    char there[PATH_MAX];
    if (::getcwd(here, sizeof here) != nullptr && ::realpath(path->c_str(), there) != nullptr &&
        std::strcmp(here, there) == 0) {
        r.fail(code(DosError::current_directory));
        return;
    }
    if (::rmdir(path->c_str()) != 0) {
        const int error = errno;
        const std::uint16_t dos_error = host_failure(error, *path);
        r.fail(error == ENOENT ? code(DosError::path_not_found) : dos_error);
    }
}

void Dos::change_directory(Registers& r)
{
    std::uint16_t error = 0;
    auto path = host_path(r.ds, r.dx, error);
    if (!path) {
        r.fail(code(DosError::path_not_found));
        return;
    }
    if (saved_directory_fd_ < 0) {
        saved_directory_fd_ = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (::chdir(path->c_str()) != 0) {
        r.fail(code(DosError::path_not_found));
    }
}

void Dos::current_directory(Registers& r)
{
    std::uint8_t drive = r.dl();
    if (drive != 0 && drive != DRIVE_C + 1) {
        r.fail(code(DosError::invalid_drive));
        return;
    }
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) {
        r.fail(code(DosError::path_not_found));
        return;
    }
    // DOS's answer: no drive, no leading backslash, at most 63 characters and
    // its terminator in the caller's 64-byte buffer.
    std::string text(here + 1);
    std::replace(text.begin(), text.end(), '/', '\\');
    if (text.size() > DIRECTORY_TEXT_MAX) {
        r.fail(code(DosError::path_not_found));
        return;
    }
    machine_.memory().put_text(r.ds, r.si, text);
    r.ax = 0x0100;
}

void Dos::current_drive(Registers& r)
{
    r.set_al(DRIVE_C);
}

void Dos::select_drive(Registers& r)
{
    // Only C: exists: selecting another drive leaves C: current. AL tells the
    // number of drive letters (A: to C:).
    r.set_al(DRIVE_C + 1);
}

void Dos::set_dta(Registers& r)
{
    dta_ = SegOff{r.ds, r.dx};
}

void Dos::get_dta(Registers& r)
{
    r.es = dta_.segment;
    r.bx = dta_.offset;
}

void Dos::find_first(Registers& r)
{
    auto path = path_argument(r, r.ds, r.dx);
    if (!path) {
        return;
    }
    std::string directory = ".";
    std::string pattern = *path;
    auto slash = path->rfind('/');
    if (slash != std::string::npos) {
        directory = slash == 0 ? "/" : path->substr(0, slash);
        pattern = path->substr(slash + 1);
    }
    std::uint8_t wanted = static_cast<std::uint8_t>(r.cx & 0xFF);
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
        r.fail(code(DosError::path_not_found));
        return;
    }
    Search search;
    bool root = directory == "/";
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
        if ((dots && root) || std::strlen(name) > DTA_NAME_MAX || !matches(pattern.c_str(), name)) {
            continue;
        }
        struct stat st {};
        std::string full = directory + "/" + name;
        if (::stat(full.c_str(), &st) != 0) {
            continue;
        }
        std::uint8_t attributes = S_ISDIR(st.st_mode) ? ATTR_DIRECTORY : ATTR_ARCHIVE;
        if ((st.st_mode & S_IWUSR) == 0) {
            attributes |= ATTR_READ_ONLY;
        }
        if (name[0] == '.' && !dots) {
            attributes |= ATTR_HIDDEN;
        }
        // Hidden, system and directory entries come only when asked for.
        std::uint8_t special = attributes & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
        if ((special & ~wanted) != 0) {
            continue;
        }
        Found found{name, attributes,
                    static_cast<std::uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX))};
        dos_time(st.st_mtime, found.time, found.date);
        search.entries.push_back(std::move(found));
    }
    ::closedir(dir);
    // Directory order on the host is arbitrary; DOS gives a stable one.
    std::sort(search.entries.begin(), search.entries.end(),
              [](const Found& a, const Found& b) { return a.name < b.name; });
    // The search's state lives in the DTA's reserved bytes: drive letter and
    // the number of this search, by which find next resumes it.
    std::uint16_t id = next_search_++;
    if (next_search_ == 0) {
        next_search_ = 1;
    }
    searches_[id] = std::move(search);
    std::uint8_t* dta = machine_.memory().at(dta_.segment, dta_.offset, DTA_ENTRY_BYTES);
    std::memset(dta, 0, DTA_SEARCH_BYTES);
    dta[DTA_SEARCH_DRIVE] = SEARCH_DRIVE_LETTER;
    dta[DTA_SEARCH_NUMBER] = static_cast<std::uint8_t>(id & 0xFF);
    dta[DTA_SEARCH_NUMBER + 1] = static_cast<std::uint8_t>(id >> 8);
    if (!fill_dta_entry(searches_[id])) {
        searches_.erase(id);
        r.fail(code(DosError::no_more_files));
    }
}

void Dos::find_next(Registers& r)
{
    std::uint8_t* dta = machine_.memory().at(dta_.segment, dta_.offset, DTA_ENTRY_BYTES);
    auto id =
        static_cast<std::uint16_t>(dta[DTA_SEARCH_NUMBER] | (dta[DTA_SEARCH_NUMBER + 1] << 8));
    auto found = searches_.find(id);
    if (dta[DTA_SEARCH_DRIVE] != SEARCH_DRIVE_LETTER || found == searches_.end() ||
        !fill_dta_entry(found->second)) {
        if (found != searches_.end()) {
            searches_.erase(found);
        }
        r.fail(code(DosError::no_more_files));
    }
}

bool Dos::fill_dta_entry(Search& search)
{
    if (search.next >= search.entries.size()) {
        return false;
    }
    const Found& found = search.entries[search.next++];
    std::uint8_t* dta = machine_.memory().at(dta_.segment, dta_.offset, DTA_ENTRY_BYTES);
    dta[DTA_ATTRIBUTE] = found.attributes;
    dta[DTA_TIME] = static_cast<std::uint8_t>(found.time & 0xFF);
    dta[DTA_TIME + 1] = static_cast<std::uint8_t>(found.time >> 8);
    dta[DTA_DATE] = static_cast<std::uint8_t>(found.date & 0xFF);
    dta[DTA_DATE + 1] = static_cast<std::uint8_t>(found.date >> 8);
    for (int b = 0; b < 4; ++b) {
        dta[DTA_SIZE + b] = static_cast<std::uint8_t>(found.size_bytes >> (8 * b));
    }
    std::memset(dta + DTA_NAME, 0, DTA_NAME_BYTES);
    std::memcpy(dta + DTA_NAME, found.name.c_str(), found.name.size());
    return true;
}

void Dos::allocate_memory(Registers& r)
{
    std::uint16_t largest = 0;
    std::uint16_t segment = machine_.dos_memory().allocate(r.bx, largest);
    if (segment == 0) {
        r.bx = largest;
        r.fail(code(DosError::insufficient_memory));
        return;
    }
    r.ax = segment;
}

void Dos::free_memory(Registers& r)
{
    if (!machine_.dos_memory().release(r.es)) {
        r.fail(code(DosError::invalid_block));
    }
}

void Dos::resize_memory(Registers& r)
{
    std::uint16_t largest = 0;
    std::uint16_t error = machine_.dos_memory().resize(r.es, r.bx, largest);
    if (error != 0) {
        r.bx = largest;
        r.fail(error);
    }
}

} // namespace tandemix::platform
