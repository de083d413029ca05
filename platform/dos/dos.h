// SPDX-License-Identifier: MIT
// DOS, int 21h, on host files.
//
// Handles 0-4 are the standard devices (input, output, error, aux, printer);
// files get handles from 5; at most 20 handles are open.
//
// Reads of a regular file go through a read-ahead of READ_AHEAD_BYTES per
// handle, so that a reader's small header and its body after it cost one
// host read between them: a DOS read is served from it and refills it with
// one host read when it runs dry. A seek within it only moves the position;
// any other seek drops it. A write through any handle drops the read-ahead
// of every handle on that file (same device and inode), so a read through
// one handle sees what another wrote; so does creating (truncating) a file
// that is open. Only regular files open: a directory, FIFO, socket or device
// is access denied. The standard handles are read straight.
// Only what this process writes is seen at once: a change by another
// process shows after the next seek away or once the read-ahead is used. Failure is the carry
// flag with the DOS error code in AX. Paths are host names as the user types
// them; a leading drive "C:" (the only drive, whose root is the host's root)
// is dropped, and backslashes separate directories as forward slashes do.
#pragma once

#include "platform/machine/machine.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tandemix::platform {

// DOS error codes that this DOS returns.
enum class DosError : std::uint16_t {
    invalid_function = 1,
    file_not_found = 2,
    path_not_found = 3,
    too_many_open_files = 4,
    access_denied = 5,
    invalid_handle = 6,
    insufficient_memory = 8,
    invalid_block = 9,
    invalid_access = 12,
    invalid_drive = 15,
    current_directory = 16,
    not_same_device = 17,
    no_more_files = 18,
    seek_error = 25,
};

// A test's request to make a chosen DOS call come short or fail.
struct DosFault {
    enum class Kind { short_count, fail };
    std::uint8_t function = 0x3F; // AH of the call to hit
    std::uint32_t skip = 0;       // matching calls to let through first
    Kind kind = Kind::fail;
    std::uint16_t bytes = 0; // short_count: bytes that the call moves at most
    std::uint16_t error = 5; // fail: the DOS error code returned
};

// One DOS call as a test sees it: registers before and after.
struct DosCall {
    Registers in;
    Registers out;
};

class Dos : public Device {
public:
    static constexpr int MAX_HANDLES = 20;
    // Handles 0 to 4 are the standard devices; files start here.
    static constexpr std::uint16_t FIRST_FILE_HANDLE = 5;
    static constexpr std::uint8_t DRIVE_C = 2;
    static constexpr std::size_t READ_AHEAD_BYTES = 64 * 1024;

    explicit Dos(Machine& machine);
    // Closes the files still open and puts the host's directory back.
    ~Dos() override;

    // The int 21h entry point.
    void call(Registers& r);

    // Creates (3Ch) that make a new file or fail (O_EXCL: also on a link at
    // the name), for a host program that picked a name no file had and must
    // not write through anything put there since; off, a create empties what
    // is there, as DOS's does.
    void set_exclusive_creates(bool on) { exclusive_creates_ = on; }

    // Test hooks.
    void inject(DosFault fault) { faults_.push_back(fault); }
    void record_calls(bool on) { recording_ = on; }
    const std::vector<DosCall>& calls() const { return calls_; }
    void clear_calls() { calls_.clear(); }
    int open_files() const; // handles from 5 that are open

    // The errno of the host call that made the last failed DOS call fail (an
    // open, create, delete, rename or write), 0 when that call did not fail
    // on the host; calls that succeed since leave it:
    // for host programs that say why in the host's words what DOS calls by
    // one of its codes (EMFILE is too many open files, EACCES access denied).
    int host_error() const { return host_error_; }

    // For measuring: read(2) calls made on host files and devices.
    std::uint64_t host_read_calls() const { return host_read_calls_; }

    // The host file behind a handle, or -1. Its offset runs ahead of the
    // handle's position by what the read-ahead holds.
    int host_fd(std::uint16_t handle) const;

    // Makes the host's current directory again what it was before the first
    // change of directory (3Bh) since the last call; nothing when there was
    // none. The end of a run (Machine::Scope) thus leaves the process where
    // it found it.
    void put_back_directory();

private:
    // Notes `error` as host_error() and gives the DOS error for it on `path`.
    std::uint16_t host_failure(int error, const std::string& path);

    // A handle's access, as open (3Dh) takes it in AL.
    enum class Access : std::uint8_t { read = 0, write = 1, read_write = 2 };

    struct Handle {
        int fd = -1;
        Access access = Access::read;
        bool device = false; // a standard device; closing it keeps the host fd
        bool open = false;
        bool buffered = false; // a regular file, read through `ahead`
        std::uint64_t file_device = 0;
        std::uint64_t file_inode = 0;
        // Bytes [next, end) of `ahead` are the file's from the handle's
        // position on; ahead[0] is at file offset `ahead_at`, and the host
        // offset is always at ahead_at + end.
        std::vector<std::uint8_t> ahead;
        std::size_t next = 0;
        std::size_t end = 0;
        std::uint64_t ahead_at = 0;
    };
    // One match of a directory search, as find first and next report it.
    struct Found {
        std::string name;
        std::uint8_t attributes = 0;
        std::uint32_t size_bytes = 0;
        std::uint16_t time = 0; // DOS packed time and date
        std::uint16_t date = 0;
    };
    struct Search {
        std::vector<Found> entries; // in name order
        std::size_t next = 0;
    };

    std::optional<DosFault> take_fault(std::uint8_t function);
    void dispatch(Registers& r, const std::optional<DosFault>& fault);

    // One function each; AH names them.
    void create_file(Registers& r);                                    // 3Ch
    void open_file(Registers& r);                                      // 3Dh
    void close_file(Registers& r);                                     // 3Eh
    void read_file(Registers& r, std::optional<std::uint16_t> limit);  // 3Fh
    void write_file(Registers& r, std::optional<std::uint16_t> limit); // 40h
    void delete_file(Registers& r);                                    // 41h
    void seek_file(Registers& r);                                      // 42h
    void rename_file(Registers& r);                                    // 56h
    void make_directory(Registers& r);                                 // 39h
    void remove_directory(Registers& r);                               // 3Ah
    void change_directory(Registers& r);                               // 3Bh
    void current_directory(Registers& r);                              // 47h
    void current_drive(Registers& r);                                  // 19h
    void select_drive(Registers& r);                                   // 0Eh
    void set_dta(Registers& r);                                        // 1Ah
    void get_dta(Registers& r);                                        // 2Fh
    void find_first(Registers& r);                                     // 4Eh
    void find_next(Registers& r);                                      // 4Fh
    void allocate_memory(Registers& r);                                // 48h
    void free_memory(Registers& r);                                    // 49h
    void resize_memory(Registers& r);                                  // 4Ah

    // The host name for the DOS path at segment:offset, or the DOS error.
    std::optional<std::string> host_path(std::uint16_t segment, std::uint16_t offset,
                                         std::uint16_t& error) const;
    // host_path for a call's path argument; on failure the call fails with
    // the DOS error.
    std::optional<std::string> path_argument(Registers& r, std::uint16_t segment,
                                             std::uint16_t offset) const;
    Handle* handle(std::uint16_t number);
    // Opens `path` for a file handle (with O_CLOEXEC, never waiting for a
    // FIFO's other end) and fills `st`; only a regular file is taken. -1 when
    // the call has failed with the DOS error.
    int open_regular(Registers& r, const std::string& path, int flags, mode_t mode,
                     struct stat& st);
    // A handle for the host file `fd` just opened, whose status is `st`;
    // buffered when it is a regular file.
    static Handle file_handle(int fd, Access access, const struct stat& st);
    // Puts `fresh` in `slot` but keeps the slot's read-ahead storage (its
    // bytes mean nothing once next and end are 0): files opened and closed
    // over and over take the 64 KiB once, not once each.
    static void put_handle(Handle& slot, Handle fresh);
    // Reads at most `want` bytes at the handle's position into `buffer`; the
    // bytes moved, or -1 when the host read failed before any.
    std::int64_t read_ahead(Handle& h, std::uint8_t* buffer, std::uint32_t want);
    // `want` bytes straight from the host (the standard handles, which may
    // be terminals or pipes): the bytes read, short at a file's end or when a device has no
    // more; -1 when the first host read fails.
    std::int64_t read_straight(Handle& h, std::uint8_t* buffer, std::uint32_t want);
    // Forgets the read-ahead, putting the host offset back at the handle's
    // position.
    static void drop_ahead(Handle& h);
    // drop_ahead for every handle on the same file as `h` (`h` included).
    void file_changed(const Handle& h);
    int free_handle() const;
    bool fill_dta_entry(Search& search);

    Machine& machine_;
    std::vector<Handle> handles_;
    SegOff dta_{};
    std::map<std::uint16_t, Search> searches_;
    std::uint16_t next_search_ = 1;
    std::vector<DosFault> faults_;
    std::vector<DosCall> calls_;
    bool recording_ = false;
    bool exclusive_creates_ = false;
    int host_error_ = 0; // host_error()
    std::uint64_t host_read_calls_ = 0;
    int saved_directory_fd_ = -1; // see put_back_directory
};

} // namespace tandemix::platform
