// SPDX-License-Identifier: MIT
#include "output/safe_output.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandemix {

namespace {

namespace fs = std::filesystem;

// What marks a temporary file's name: ".NAME" + MARKER + "PID-XXXXXX".
constexpr char MARKER[] = ".tandemix-";
constexpr std::size_t MARKER_BYTES = sizeof MARKER - 1;
constexpr std::size_t RANDOM_LETTERS = 6;
// The longest name a folder holds (ext4's, tmpfs's and most others').
constexpr std::size_t NAME_LIMIT = 255;
// Links followed at most in one chain, as the kernel follows them.
constexpr int MAX_LINKS = 40;

// ---- The end signals ----

// The temporary files that an end signal must not leave behind (the outputs
// with `program` or `while_writing`), a slot each. The handler reads only
// these: a slot's name and process are written before its state becomes
// ARMED, and its state leaves ARMED before the name is released.
enum SlotState : int { FREE, FILLING, ARMED };
constexpr std::size_t SLOTS = 64;

struct Slot {
    std::atomic<int> state{FREE};
    pid_t pid = 0; // the process that armed it: a child after fork() leaves it
    char name[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the states");

std::array<Slot, SLOTS> slots;

const int END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t END_SIGNAL_COUNT = std::size(END_SIGNALS);

// Removes every armed temporary file of this process. Only calls that are
// safe in a signal handler.
void remove_armed()
{
    const pid_t self = ::getpid();
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) == ARMED && slot.pid == self) {
            ::unlink(slot.name);
        }
    }
}

// The program's handler (`program`): ended by the signal itself, as the
// caller expects; it is blocked while the handler runs and taken on the
// return.
extern "C" void remove_and_end(int number)
{
    remove_armed();
    std::signal(number, SIG_DFL);
    std::raise(number);
}

// The library's handler (`while_writing`), installed over the default
// only: the default is what it chains to.
extern "C" void remove_and_default(int number)
{
    remove_armed();
    std::signal(number, SIG_DFL);
    std::raise(number);
}

bool handled_by(const struct sigaction& action, void (*handler)(int))
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == handler;
}

// Once for the process: the end signals remove the temporary files (unless
// the caller ignores them), and a file-size limit makes a write fail with
// EFBIG instead of ending the program, so that it is reported in words.
void install_program_handlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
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
    });
}

// The `while_writing` handlers: installed by the first such output where
// the disposition is the default, put back by the last. One thread at a time.
std::mutex scoped_mutex;
int scoped_outputs = 0;
struct Saved {
    bool ours = false;
    struct sigaction old {};
};
std::array<Saved, END_SIGNAL_COUNT> saved;

void hold_scoped_handlers()
{
    std::lock_guard<std::mutex> lock(scoped_mutex);
    if (scoped_outputs++ != 0) {
        return;
    }
    for (std::size_t i = 0; i < END_SIGNAL_COUNT; ++i) {
        Saved& s = saved[i];
        s.ours = false;
        if (sigaction(END_SIGNALS[i], nullptr, &s.old) != 0 || !handled_by(s.old, SIG_DFL)) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = remove_and_default;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        s.ours = sigaction(END_SIGNALS[i], &action, nullptr) == 0;
    }
}

void release_scoped_handlers()
{
    std::lock_guard<std::mutex> lock(scoped_mutex);
    if (--scoped_outputs != 0) {
        return;
    }
    for (std::size_t i = 0; i < END_SIGNAL_COUNT; ++i) {
        Saved& s = saved[i];
        struct sigaction now {};
        // A disposition the program set meanwhile is the program's.
        if (s.ours && sigaction(END_SIGNALS[i], nullptr, &now) == 0 &&
            handled_by(now, remove_and_default)) {
            sigaction(END_SIGNALS[i], &s.old, nullptr);
        }
        s.ours = false;
    }
}

// A slot holding `name` (made absolute, so that a change of the working
// folder does not send the handler elsewhere), armed; -1 when the name is
// too long or every slot is taken, and the file then is only left stale.
int arm(const std::string& name)
{
    std::error_code error;
    fs::path absolute = fs::absolute(name, error);
    std::string full = error ? name : absolute.string();
    if (full.size() >= PATH_MAX) {
        return -1;
    }
    for (std::size_t i = 0; i < SLOTS; ++i) {
        int free = FREE;
        if (slots[i].state.compare_exchange_strong(free, FILLING, std::memory_order_acq_rel)) {
            std::memcpy(slots[i].name, full.c_str(), full.size() + 1);
            slots[i].pid = ::getpid();
            slots[i].state.store(ARMED, std::memory_order_release);
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Blocks the end signals for the object's lifetime, in this thread.
class SignalsBlocked {
public:
    SignalsBlocked()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int number : END_SIGNALS)
            sigaddset(&set, number);
        pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_{};
};

// ---- Names ----

std::string folder_of(const std::string& target)
{
    std::string folder = fs::path(target).parent_path().string();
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

constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool is_letter(char c)
{
    return c != '\0' && std::strchr(LETTERS, c) != nullptr;
}

// Six letters or digits at random, as mkstemp's names end. The host's
// random bytes, or the clock's where it has none: a name taken is only
// another try.
std::string random_suffix()
{
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        bits =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    std::string suffix(RANDOM_LETTERS, ' ');
    for (char& c : suffix) {
        c = LETTERS[bits % (sizeof LETTERS - 1)];
        bits /= sizeof LETTERS - 1;
    }
    return suffix;
}

// ".NAME.tandemix-PID-" for the file `name`, NAME cut (at a character's
// start) so that the whole name, random letters included, fits a folder.
std::string temporary_stem(const std::string& name)
{
    std::string tail = MARKER + std::to_string(::getpid()) + "-";
    std::size_t room = NAME_LIMIT - 1 - tail.size() - RANDOM_LETTERS;
    std::size_t keep = std::min(name.size(), room);
    // Not within a UTF-8 character: back to the start of the one cut.
    while (keep < name.size() && keep > 0 &&
           (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return "." + name.substr(0, keep) + tail;
}

OutputProblem kind_problem(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return {OutputError::a_folder, 0, {}};
    }
    if (S_ISFIFO(mode)) {
        return {OutputError::a_pipe, 0, {}};
    }
    if (S_ISSOCK(mode)) {
        return {OutputError::a_socket, 0, {}};
    }
    return {OutputError::a_device, 0, {}};
}

fs::path normal(const std::string& name)
{
    std::error_code error;
    fs::path absolute = fs::absolute(name, error);
    return (error ? fs::path(name) : absolute).lexically_normal();
}

} // namespace

// ---- Targets ----

OutputProblem resolve_output(const std::string& name, OutputTarget& target)
{
    target = OutputTarget{};
    target.path = name;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(target.path.c_str(), &st) != 0) {
            // A new name; the folder's check says what else is wrong.
            return {};
        }
        if (!S_ISLNK(st.st_mode)) {
            if (!S_ISREG(st.st_mode)) {
                return kind_problem(st.st_mode);
            }
            target.exists = true;
            target.mode = st.st_mode;
            target.device = static_cast<std::uint64_t>(st.st_dev);
            target.inode = static_cast<std::uint64_t>(st.st_ino);
            return {};
        }
        if (links == MAX_LINKS) {
            return {OutputError::host, ELOOP, {}};
        }
        char text[PATH_MAX];
        ssize_t length = ::readlink(target.path.c_str(), text, sizeof text);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof text) {
            return {OutputError::host, length < 0 ? errno : ENAMETOOLONG, {}};
        }
        fs::path next(std::string(text, static_cast<std::size_t>(length)));
        // A relative link is read from its own folder.
        target.path = next.is_absolute() ? next.string()
                                         : (fs::path(target.path).parent_path() / next).string();
    }
}

bool output_is_input(const std::string& name, const std::vector<std::string>& inputs)
{
    OutputTarget target;
    resolve_output(name, target); // a refusal is the caller's to give
    const fs::path out = normal(name);
    const fs::path end = normal(target.path);
    for (const std::string& input : inputs) {
        const fs::path in = normal(input);
        if (in == out || in == end) {
            return true;
        }
        struct stat st {};
        if (target.exists && ::stat(input.c_str(), &st) == 0 &&
            static_cast<std::uint64_t>(st.st_dev) == target.device &&
            static_cast<std::uint64_t>(st.st_ino) == target.inode) {
            return true;
        }
    }
    return false;
}

// ---- Stale files ----

bool temporary_name(const std::string& name, long& pid)
{
    // ".N" at least before the marker.
    std::size_t at = name.rfind(MARKER);
    if (name.size() < 2 || name[0] != '.' || at == std::string::npos || at < 2) {
        return false;
    }
    std::size_t digits = at + MARKER_BYTES;
    std::size_t dash = name.find('-', digits);
    if (dash == std::string::npos || dash == digits || dash - digits > 10 ||
        name.size() != dash + 1 + RANDOM_LETTERS) {
        return false;
    }
    long value = 0;
    for (std::size_t i = digits; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
        value = value * 10 + (name[i] - '0');
    }
    if (value < 1 || value > INT_MAX ||
        !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dash) + 1, name.end(), is_letter)) {
        return false;
    }
    pid = value;
    return true;
}

std::vector<StaleFile> remove_stale_temporaries(const std::string& folder, int& error)
{
    error = 0;
    std::vector<StaleFile> found;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        error = errno;
        return found;
    }
    while (const dirent* entry = ::readdir(dir)) {
        long pid = 0;
        if (!temporary_name(entry->d_name, pid)) {
            continue;
        }
        std::string path = (fs::path(folder) / entry->d_name).string();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        // Gone only when the host says there is no such process; a process
        // of another user (EPERM) runs.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
            continue;
        }
        StaleFile stale{path, pid, 0};
        if (::unlink(path.c_str()) != 0) {
            if (errno == ENOENT) {
                continue; // another run removed it meanwhile
            }
            stale.error = errno;
        }
        found.push_back(std::move(stale));
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(),
              [](const StaleFile& a, const StaleFile& b) { return a.path < b.path; });
    return found;
}

// ---- The output ----

SafeOutput::SafeOutput(std::string target, OutputRules rules)
    : target_(std::move(target)), rules_(rules)
{
    if (rules_.signals == EndSignals::program) {
        install_program_handlers();
    } else if (rules_.signals == EndSignals::while_writing) {
        hold_scoped_handlers();
        scoped_ = true;
    }
    problem_ = prepare();
    if (problem_) {
        disarm();
    }
}

OutputProblem SafeOutput::prepare()
{
    OutputTarget target;
    if (OutputProblem refused = resolve_output(target_, target)) {
        return refused;
    }
    replaced_ = target.path;
    if (target.exists) {
        // A read-only file stays read-only: it is not replaced either.
        if (::access(replaced_.c_str(), W_OK) != 0) {
            return {OutputError::host, errno, {}};
        }
        mode_ = target.mode & 07777;
        as_made_ = false;
    }
    std::string folder = folder_of(replaced_);
    std::string stem =
        (fs::path(folder) / temporary_stem(fs::path(replaced_).filename().string())).string();
    if (stem.size() + RANDOM_LETTERS >= PATH_MAX) {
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
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem + random_suffix();
        struct stat seen {};
        if (::lstat(name.c_str(), &seen) == 0) {
            continue; // taken: another name
        }
        if (int error = errno; error != ENOENT) {
            return folder_problem(folder, error);
        }
        // Armed before the file exists, so that no signal between the two
        // leaves it behind.
        if (rules_.signals != EndSignals::left_alone) {
            slot_ = arm(name);
        }
        temp_ = std::move(name);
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
        release_slot();
        temp_.clear();
        if (error != EEXIST) {
            return folder_problem(folder, error);
        }
        // EEXIST: another process took the name meanwhile; another name.
    }
    return folder_problem(folder, EEXIST);
}

void SafeOutput::release_slot()
{
    if (slot_ >= 0) {
        slots[static_cast<std::size_t>(slot_)].state.store(FREE, std::memory_order_release);
        slot_ = -1;
    }
}

void SafeOutput::disarm()
{
    release_slot();
    if (scoped_) {
        scoped_ = false;
        release_scoped_handlers();
    }
}

SafeOutput::~SafeOutput()
{
    if (!temp_.empty() && !committed_) {
        ::unlink(temp_.c_str());
    }
    disarm();
}

OutputProblem SafeOutput::commit()
{
    if (!as_made_ && ::chmod(temp_.c_str(), static_cast<mode_t>(mode_)) != 0) {
        return {OutputError::host, errno, {}};
    }
    std::optional<SignalsBlocked> blocked;
    if (rules_.signals == EndSignals::program) {
        blocked.emplace();
    }
    if (::rename(temp_.c_str(), replaced_.c_str()) != 0) {
        return {OutputError::cannot_rename, errno, {}};
    }
    committed_ = true;
    disarm();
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
