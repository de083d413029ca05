// SPDX-License-Identifier: MIT
#include "front/explain.h"

#include "front/player.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TANDEMIX_VERSION
#define TANDEMIX_VERSION "unknown"
#endif

namespace tandemix {

namespace {

// Creative Voice File header (little-endian):
//   0x00 19 bytes "Creative Voice File", 0x13 0x1A, 0x14 offset of the first
//   block, 0x16 version, 0x18 check word (~version + 0x1234)
// The kit starts no voice from a file of fewer than 32 bytes.
constexpr char VOC_MAGIC[] = "Creative Voice File\x1A";
constexpr std::size_t VOC_MAGIC_BYTES = sizeof(VOC_MAGIC) - 1;
constexpr std::size_t VOC_HEADER_BYTES = 26;
constexpr std::size_t VOC_SHORTEST = 32;
// FLI: the 128-byte header (magic at offset 4), then frames of a 16-byte
// header (32-bit size, the header included; 16-bit magic F1FAh) and a body of
// at most 65,535 bytes.
constexpr std::uint16_t FLI_MAGIC = 0xAF11;
constexpr std::uint16_t FLC_MAGIC = 0xAF12;
constexpr std::uint16_t FRAME_MAGIC = 0xF1FA;
constexpr std::size_t FLI_HEADER = 128;
constexpr std::size_t FRAME_HEADER = 16;
constexpr std::uint32_t LARGEST_FRAME = FRAME_HEADER + 0xFFFF;

// What the host says of a named file: it opened for reading (`fd`), or the
// errno of the step that failed, or that it is no regular file.
class HostFile {
public:
    explicit HostFile(const std::string& name)
    {
        struct stat st {};
        if (name.size() >= NAME_LIMIT) {
            error_ = ENAMETOOLONG;
            return;
        }
        if (::stat(name.c_str(), &st) != 0) {
            error_ = errno;
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            error_ = EISDIR;
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            other_ = S_ISFIFO(st.st_mode)   ? "a FIFO, not a regular file"
                     : S_ISSOCK(st.st_mode) ? "a socket, not a regular file"
                                            : "a device, not a regular file";
            return;
        }
        // Never blocks: the file is regular.
        fd_ = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        error_ = fd_ < 0 ? errno : 0;
        size_ = fd_ < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    }
    ~HostFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    bool readable() const { return fd_ >= 0; }
    // Why it is not readable: the host's error text, or what the file is.
    std::string problem() const { return other_.empty() ? std::strerror(error_) : other_; }
    std::uint64_t size() const { return size_; }

    // Up to `count` bytes from `position`; fewer at the end of the file.
    std::string bytes(std::uint64_t position, std::size_t count) const
    {
        std::string out(count, '\0');
        ssize_t got = ::pread(fd_, out.data(), count, static_cast<off_t>(position));
        out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return out;
    }

private:
    int fd_ = -1;
    int error_ = 0;
    std::string other_;
    std::uint64_t size_ = 0;
};

// The parts one after the other.
template <class... Parts> std::string cat(const Parts&... parts)
{
    std::string out;
    (out += ... += parts);
    return out;
}

std::uint32_t le(const std::string& b, std::size_t at, std::size_t width)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
        v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + i])) << (8 * i);
    }
    return v;
}

enum class Kind { EMPTY, VOICE, WAVE, FLI, FLC, OTHER };

Kind kind_of(const HostFile& f)
{
    if (f.size() == 0) {
        return Kind::EMPTY;
    }
    if (f.bytes(0, VOC_MAGIC_BYTES) == VOC_MAGIC) {
        return Kind::VOICE;
    }
    std::string head = f.bytes(0, 12);
    if (head.size() == 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WAVE") == 0) {
        return Kind::WAVE;
    }
    if (head.size() >= 6 && le(head, 4, 2) == FLI_MAGIC) {
        return Kind::FLI;
    }
    if (head.size() >= 6 && le(head, 4, 2) == FLC_MAGIC) {
        return Kind::FLC;
    }
    return Kind::OTHER;
}

bool is_kind(const std::string& name, Kind kind)
{
    HostFile f(name);
    return f.readable() && kind_of(f) == kind;
}

std::string hex(std::uint32_t v)
{
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%04Xh", v);
    return text.data();
}

// Why the blocks of a file with a good header start no voice: no sound at
// all, or sound only in packs (blocks 1 and 8) or formats (block 9) that the
// card cannot play.
std::string voice_without_sound(const HostFile& f, std::uint32_t first)
{
    std::string unplayable;
    std::uint64_t at = first;
    int extended_pack = -1; // block 8 gives the pack of the block 1 after it
    for (int blocks = 0; blocks < 100000 && at < f.size(); ++blocks) {
        std::string b = f.bytes(at, 12);
        auto type = static_cast<std::uint8_t>(b[0]);
        if (type == 0 || b.size() < 4) {
            break;
        }
        std::string body = b.substr(4);
        if (type == 1 && body.size() >= 2) {
            int pack = extended_pack >= 0 ? extended_pack : static_cast<std::uint8_t>(body[1]);
            extended_pack = -1;
            if (pack > 3) {
                unplayable =
                    "its sound is in pack " + std::to_string(pack) + ", which the card cannot play";
            }
        } else if (type == 8 && body.size() >= 3) {
            extended_pack = static_cast<std::uint8_t>(body[2]);
        } else if (type == 9 && body.size() >= 8) {
            std::uint32_t format = le(body, 6, 2);
            bool known = (format <= 7 && format != 5) || format == 0x200;
            if (!known) {
                unplayable =
                    "its sound is in format " + hex(format) + ", which the card cannot play";
            }
        }
        at += 4 + static_cast<std::uint64_t>(le(b, 1, 3));
    }
    return unplayable.empty() ? "it holds no sound that plays" : unplayable;
}

// The voice file of a run that ended with "Open NAME file error" or started
// no voice: what the file is.
std::string explain_voice(const std::string& program, const std::string& anim,
                          const std::string& voice)
{
    HostFile f(voice);
    std::string named = program + shown_name(voice) + ": ";
    if (!f.readable()) {
        return named + f.problem();
    }
    Kind kind = kind_of(f);
    if (kind == Kind::FLI || kind == Kind::FLC) {
        if (is_kind(anim, Kind::VOICE)) {
            return program + "the names are swapped: " + shown_name(anim) +
                   " is a Creative Voice File and " + shown_name(voice) +
                   " an animation; the animation comes first";
        }
        return named + (kind == Kind::FLC ? "an FLC" : "an FLI") +
               " animation, not a Creative Voice File";
    }
    switch (kind) {
    case Kind::EMPTY: return named + "the file is empty; it holds no voice";
    case Kind::WAVE: return named + "a WAVE file, not a Creative Voice File";
    default: break;
    }
    if (f.size() < VOC_SHORTEST) {
        return named + std::to_string(f.size()) + " bytes, too short to hold a voice";
    }
    if (kind != Kind::VOICE) {
        return named + "not a Creative Voice File";
    }
    std::string header = f.bytes(0, VOC_HEADER_BYTES);
    std::uint32_t version = le(header, 0x16, 2);
    if (le(header, 0x18, 2) != ((~version + 0x1234) & 0xFFFF)) {
        return named + "not a Creative Voice File: its header's check word is wrong";
    }
    std::uint32_t first = le(header, 0x14, 2);
    if (first >= f.size()) {
        return named + "its first block (at byte " + std::to_string(first) +
               ") lies past its end (" + std::to_string(f.size()) + " bytes); it holds no voice";
    }
    return named + voice_without_sound(f, first);
}

// What is wrong with the animation of a run whose playback failed, found by
// reading it as the player does: the header, then frame 1, frames 2 to N and
// the ring frame.
std::string explain_animation(const std::string& program, const std::string& anim,
                              const std::string& voice)
{
    HostFile f(anim);
    std::string named = program + shown_name(anim) + ": ";
    if (!f.readable()) {
        return named + f.problem();
    }
    switch (kind_of(f)) {
    case Kind::EMPTY: return named + "the file is empty, not an FLI animation";
    case Kind::VOICE:
        if (!voice.empty() && is_kind(voice, Kind::FLI)) {
            return program + "the names are swapped: " + shown_name(anim) +
                   " is a Creative Voice File and " + shown_name(voice) +
                   " an animation; the animation comes first";
        }
        return named + "a Creative Voice File, not an FLI animation";
    case Kind::WAVE: return named + "a WAVE file, not an FLI animation";
    case Kind::FLC: return named + "an FLC animation; only FLI animations (320 x 200) play";
    case Kind::OTHER: return named + "not an FLI animation";
    case Kind::FLI: break;
    }
    if (f.size() < FLI_HEADER) {
        return named + std::to_string(f.size()) + " bytes, too short for an FLI header";
    }
    std::uint32_t frames = le(f.bytes(0, FLI_HEADER), 6, 2);
    std::uint64_t at = FLI_HEADER;
    for (std::uint32_t n = 1; n <= frames + 1; ++n) {
        std::string which =
            cat("frame ", std::to_string(n), n <= frames ? "" : " (the ring frame)");
        std::string h = f.bytes(at, FRAME_HEADER);
        if (h.size() < FRAME_HEADER) {
            return cat(named, "the file ends ", h.empty() ? "before " : "within ", which);
        }
        std::uint32_t size = le(h, 0, 4);
        if (le(h, 4, 2) != FRAME_MAGIC) {
            return cat(named, "the file is damaged at ", which, ": its header's magic number is ",
                       hex(le(h, 4, 2)), ", not F1FAh");
        }
        if (size < FRAME_HEADER || size > LARGEST_FRAME) {
            return cat(named, "the file is damaged at ", which, ": its size of ",
                       std::to_string(size), " bytes is beyond any frame (at most ",
                       std::to_string(LARGEST_FRAME), ")");
        }
        if (at + size > f.size()) {
            return cat(named, "the file ends within ", which);
        }
        at += size;
    }
    return named + "the animation cannot be played";
}

} // namespace

HostRequest host_request(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 1) {
        return HostRequest::RUN;
    }
    const std::string& a = arguments[0];
    bool help = a == "--help" || a == "-h";
    if (!help && a != "--version") {
        return HostRequest::RUN;
    }
    struct stat st {};
    if (::stat(a.c_str(), &st) == 0) {
        return HostRequest::RUN; // a file of that name: the animation
    }
    return help ? HostRequest::HELP : HostRequest::VERSION;
}

std::string version_line()
{
    return std::string("tandemix ") + TANDEMIX_VERSION;
}

std::string shown_name(const std::string& name)
{
    if (name.size() < NAME_LIMIT) {
        return name;
    }
    return name.substr(0, 40) + "... (" + std::to_string(name.size()) + " characters)";
}

std::string explain_failure(int status, const std::vector<std::string>& arguments)
{
    return explain_failure(status, arguments, "tandemix");
}

std::string explain_failure(int status, const std::vector<std::string>& arguments,
                            const std::string& program_name)
{
    const std::string program = program_name + ": ";
    std::string anim = arguments.empty() ? "" : arguments[0];
    std::string voice = arguments.size() < 2 ? "" : arguments[1];
    switch (status) {
    case EXIT_NO_CARD: return program + "no audio device can be opened";
    case EXIT_NO_INTERRUPT: return program + "the audio device raised no interrupt";
    case EXIT_DRIVER_ERROR:
        return program + "the voice driver cannot start: too little memory for its 64 KB buffer";
    case EXIT_SOUND_NOT_OPENED: {
        HostFile f(voice);
        std::string cause = f.readable() ? "the player cannot open it" : f.problem();
        return program + shown_name(voice) + ": " + cause + "; the voice could not be opened";
    }
    case EXIT_VOICE_ERROR: return explain_voice(program, anim, voice);
    case EXIT_NO_VGA: {
        bool window_system = std::getenv("DISPLAY") != nullptr ||
                             std::getenv("WAYLAND_DISPLAY") != nullptr ||
                             std::getenv("SDL_VIDEODRIVER") != nullptr;
        return program + (window_system ? "no window can be shown on this display"
                                        : "no window can be shown: no window system (DISPLAY is "
                                          "not set)");
    }
    case EXIT_PLAYBACK_FAILED: return explain_animation(program, anim, voice);
    default: return "";
    }
}

} // namespace tandemix
