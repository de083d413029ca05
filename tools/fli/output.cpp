// SPDX-License-Identifier: MIT
#include "tools/fli/output.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tandemix::fli {

namespace {

// The temporary file that a signal must not leave behind. The handler may
// only touch these: the name is written before `armed` is set, and `armed`
// is cleared before the name is released.
char pending_name[4096];
// The handler and ordinary code share this flag, so it has the type that the language lets a
// signal handler set.
volatile std::sig_atomic_t armed = 0;

const int END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_and_end(int number)
{
    if (armed != 0) {
        ::unlink(pending_name);
    }
    // Ended by the signal itself, as the caller expects; it is blocked while
    // the handler runs and taken on the return.
    std::signal(number, SIG_DFL);
    std::raise(number);
}

// Once for the process: the end signals remove the temporary file (unless
// the caller ignores them), and a file-size limit makes a write fail with
// EFBIG instead of ending the program, so that it is reported in words.
void install_handlers()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    for (int number : END_SIGNALS) {
        struct sigaction old {};
        // With a null new action, sigaction only reports the current one; a signal that is already
        // ignored, as under nohup, then stays ignored.
        sigaction(number, nullptr, &old);
        if (old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = remove_and_end;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

// Blocks the end signals for the object's lifetime.
class SignalsBlocked {
public:
    // Keeps the caller's mask in saved_; the destructor puts that mask back rather than
    // unblocking, so a signal blocked before stays blocked.
    SignalsBlocked()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int number : END_SIGNALS)
            sigaddset(&set, number);
        sigprocmask(SIG_BLOCK, &set, &saved_);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_{};
};

std::string host_text(int error)
{
    return std::strerror(error);
}

std::string folder_of(const std::string& out)
{
    std::string folder = std::filesystem::path(out).parent_path().string();
    return folder.empty() ? "." : folder;
}

const char* kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// Inode numbers are unique only within one device, so both must match; two hard links to a file
// count as the same.
bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Works on the text alone, so it also serves names that do not exist yet: in the folder /a,
// "b/../x.fli" becomes "/a/x.fli". Links are not followed.
std::filesystem::path normal(const std::string& name)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(name, error);
    return (error ? std::filesystem::path(name) : absolute).lexically_normal();
}

} // namespace

bool has_input_extension(const std::string& name)
{
    static const char* const extensions[] = {
        ".png", ".gif", ".jpg", ".jpeg", ".apng", ".webp", ".bmp",  ".mp4",
        ".m4v", ".mov", ".mkv", ".webm", ".avi",  ".mpg",  ".mpeg", ".ogv",
    };
    std::string extension = std::filesystem::path(name).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::any_of(std::begin(extensions), std::end(extensions),
                       [&](const char* e) { return extension == e; });
}

std::string refuse_output(const std::string& out, const std::vector<std::string>& inputs,
                          bool input_extensions)
{
    if (out.empty()) {
        return "the output name is empty";
    }
    if (input_extensions && has_input_extension(out)) {
        return out + ": the output's name has the extension of an input format; the FLI file "
                     "to write comes first";
    }
    // lstat looks at a link itself, so a link passes the type check whatever it points to;
    // SafeOutput's rename then replaces the link, not the file behind it.
    struct stat target {};
    bool exists = ::lstat(out.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode) && !S_ISLNK(target.st_mode)) {
        return out + ": " + kind_of(target.st_mode) +
               "; the output must be a regular file or a new name";
    }
    for (const std::string& input : inputs) {
        struct stat seen {};
        struct stat link {};
        bool same = normal(input) == normal(out);
        // Different spellings can still reach one file: stat follows an input that links to the
        // output, while lstat compares the input's own entry, so that two hard links to one
        // symbolic link match too.
        if (!same && exists) {
            same = (::stat(input.c_str(), &seen) == 0 && same_file(seen, target)) ||
                   (::lstat(input.c_str(), &link) == 0 && same_file(link, target));
        }
        if (same) {
            return out + ": the output is also an input; it would be replaced";
        }
    }
    return "";
}

std::int64_t host_file_size(const std::string& path, std::string& problem)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        problem = path + ": " + host_text(errno);
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

std::string folder_problem(const std::string& folder, int error)
{
    switch (error) {
    case ENOENT: return "the folder " + folder + " does not exist (" + host_text(error) + ")";
    case ENOTDIR: return folder + " is not a folder (" + host_text(error) + ")";
    case EACCES:
    case EPERM:
    case EROFS: return "cannot write in the folder " + folder + " (" + host_text(error) + ")";
    case ENOSPC:
    case EDQUOT: return write_error_text(error);
    default: return "cannot make a file in " + folder + " (" + host_text(error) + ")";
    }
}

std::string write_error_text(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT: return "the disk is full (" + host_text(error) + ")";
    case EFBIG: return "the file-size limit is reached (" + host_text(error) + ")";
    default: return "cannot write (" + host_text(error) + ")";
    }
}

// temp_ is set only once the temporary file exists; each early return leaves it empty and problem_
// filled, and the destructor then has nothing to remove.
SafeOutput::SafeOutput(std::string out) : out_(std::move(out))
{
    install_handlers();
    struct stat target {};
    if (::lstat(out_.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
        // A read-only file stays read-only: it is not replaced either.
        if (::access(out_.c_str(), W_OK) != 0) {
            problem_ = out_ + ": " + host_text(errno);
            return;
        }
        mode_ = target.st_mode & 07777;
    } else {
        // The umask can be read only by setting it, so it is cleared and put back at once. With a
        // mask of 022 a new file gets 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode_ = 0666 & ~mask;
    }
    std::string folder = folder_of(out_);
    // A name in the same folder keeps the later rename within one file system, where it replaces
    // the old file in one step. "anim/run.fli" gives "anim/.run.fli.XXXXXX".
    std::string pattern = (std::filesystem::path(folder) /
                           ("." + std::filesystem::path(out_).filename().string() + ".XXXXXX"))
                              .string();
    // A length equal to the buffer's is refused too, since the terminating null needs a byte.
    if (pattern.size() >= sizeof pending_name) {
        problem_ = out_ + ": " + host_text(ENAMETOOLONG);
        return;
    }
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // The name is armed before the file exists, so that no signal between
    // the two leaves it behind.
    std::memcpy(pending_name, name.data(), name.size());
    armed = 1;
    // mkstemp writes the chosen characters over the X's in pending_name itself, so the handler
    // unlinks the real file. The file starts with mode 0600, which commit() changes.
    int fd = ::mkstemp(pending_name);
    if (fd < 0) {
        // Copied at once, since later calls could change errno.
        int error = errno;
        armed = 0;
        problem_ = out_ + ": " + folder_problem(folder, error);
        return;
    }
    ::close(fd);
    temp_ = pending_name;
}

SafeOutput::~SafeOutput()
{
    if (temp_.empty() || committed_) {
        return;
    }
    if (temp_ == pending_name) {
        armed = 0;
    }
    ::unlink(temp_.c_str());
}

// Call only when problem() is empty. On a failure committed_ stays false, so the destructor still
// removes the temporary file and `out` keeps its old content.
std::string SafeOutput::commit()
{
    // Done before the rename, so the file does not appear under its final name with mkstemp's
    // 0600.
    if (::chmod(temp_.c_str(), static_cast<mode_t>(mode_)) != 0) {
        return out_ + ": " + host_text(errno);
    }
    // An end signal that comes during the rename waits until this object is destroyed; after a
    // success `armed` is 0 by then, and the handler ends the program without an unlink.
    SignalsBlocked blocked;
    if (::rename(temp_.c_str(), out_.c_str()) != 0) {
        return out_ + ": cannot put the new file in place (" + host_text(errno) + ")";
    }
    armed = 0;
    committed_ = true;
    return "";
}

std::string SafeOutput::write_failure() const
{
    int fd = ::open(temp_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        return write_error_text(errno);
    }
    struct stat st {};
    ::fstat(fd, &st);
    const char byte = 0;
    std::string text;
    // O_APPEND puts the byte at the end, and ftruncate cuts the file back to the size taken before
    // it: 4096 bytes become 4097, then 4096 again. A full disk or a size limit makes the write
    // fail and sets errno afresh.
    if (::write(fd, &byte, 1) != 1 || ::ftruncate(fd, st.st_size) != 0) {
        text = write_error_text(errno);
    }
    ::close(fd);
    return text;
}

} // namespace tandemix::fli
