// SPDX-License-Identifier: MIT
#include "output/safe_output.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandemix {

namespace {

// The temporary file that an end signal must not leave behind (outputs with
// `signals` only). The handler may only touch these: the name is written
// before `armed` is set, and `armed` is cleared before the name is released.
char pending_name[4096];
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

std::string folder_of(const std::string& target)
{
    std::string folder = std::filesystem::path(target).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Whatever stops a file being made in `folder` (a missing folder, not a
// folder, no permission, a read-only or full file system), as errno; 0 when
// one can be made. The file made to find out has no name (O_TMPFILE) and
// goes at once, so that no name beside the target ever holds a file that is
// not the writer's own. A file system without such files is asked whether
// the folder may be written.
int folder_refusal(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    if (int error = errno; error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
        return error;
    }
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// Six letters or digits at random, as mkstemp's names end. The host's
// random bytes, or the clock's where it has none: a name taken is only
// another try.
std::string random_suffix()
{
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        bits =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    std::string suffix(6, ' ');
    for (char& c : suffix) {
        c = letters[bits % (sizeof letters - 1)];
        bits /= sizeof letters - 1;
    }
    return suffix;
}

} // namespace

SafeOutput::SafeOutput(std::string target, OutputRules rules)
    : target_(std::move(target)), rules_(rules)
{
    if (rules_.signals) {
        install_handlers();
    }
    problem_ = prepare();
}

OutputProblem SafeOutput::prepare()
{
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return {OutputError::a_folder, 0, {}};
        }
        // A read-only file stays read-only: it is not replaced either.
        if (S_ISREG(st.st_mode) && ::access(target_.c_str(), W_OK) != 0) {
            return {OutputError::host, errno, {}};
        }
        if (S_ISLNK(st.st_mode) && rules_.mode_through_links && ::stat(target_.c_str(), &st) != 0) {
            st.st_mode = 0; // a dangling link: a new file's permissions
        }
        if (S_ISREG(st.st_mode)) {
            mode_ = st.st_mode & 07777;
            as_made_ = false;
        }
    }
    std::string folder = folder_of(target_);
    std::string stem = (std::filesystem::path(folder) /
                        ("." + std::filesystem::path(target_).filename().string() + "."))
                           .string();
    if (stem.size() + 6 >= sizeof pending_name) {
        return {OutputError::host, ENAMETOOLONG, {}};
    }
    if (int error = folder_refusal(folder); error != 0) {
        return folder_problem(folder, error);
    }
    // Only a name is chosen; the file is made anew, exclusively, by the
    // writer or below. Truncating an empty file made beforehand (as ffmpeg's
    // writer does to a `make_file` one) costs a flush of the whole file at
    // its close on ext4 (its guard for files replaced by truncation), some
    // 10% of writing a short sequence.
    auto take = [&](std::string name) {
        if (rules_.signals) {
            // Armed before the file exists, so that no signal between the
            // two leaves it behind.
            std::memcpy(pending_name, name.c_str(), name.size() + 1);
            armed = 1;
        }
        temp_ = std::move(name);
    };
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem + random_suffix();
        struct stat seen {};
        if (::lstat(name.c_str(), &seen) == 0) {
            continue; // taken: another name
        }
        if (int error = errno; error != ENOENT) {
            return folder_problem(folder, error);
        }
        take(std::move(name));
        if (!rules_.make_file) {
            return {};
        }
        // 0666 less the umask, as the writers' creates make a file.
        int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return {};
        }
        int error = errno;
        if (rules_.signals) {
            armed = 0;
        }
        temp_.clear();
        if (error != EEXIST) {
            return folder_problem(folder, error);
        }
        // EEXIST: another process took the name meanwhile; another name.
    }
    return folder_problem(folder, EEXIST);
}

SafeOutput::~SafeOutput()
{
    if (temp_.empty() || committed_) {
        return;
    }
    if (rules_.signals && temp_ == pending_name) {
        armed = 0;
    }
    ::unlink(temp_.c_str());
}

OutputProblem SafeOutput::commit()
{
    if (!as_made_ && ::chmod(temp_.c_str(), static_cast<mode_t>(mode_)) != 0) {
        return {OutputError::host, errno, {}};
    }
    std::optional<SignalsBlocked> blocked;
    if (rules_.signals) {
        blocked.emplace();
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        return {OutputError::cannot_rename, errno, {}};
    }
    if (rules_.signals) {
        armed = 0;
    }
    committed_ = true;
    return {};
}

OutputProblem SafeOutput::write_failure() const
{
    int fd = ::open(temp_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return write_problem(errno);
    }
    struct stat st {};
    ::fstat(fd, &st);
    const char byte = 0;
    OutputProblem problem;
    if (::write(fd, &byte, 1) != 1 || ::ftruncate(fd, st.st_size) != 0) {
        problem = write_problem(errno);
    }
    ::close(fd);
    return problem;
}

} // namespace tandemix
