// SPDX-License-Identifier: MIT
// The C++ API over the library: each reader and writer owns a machine in
// virtual time (no clock runs, nothing waits) and makes it current for each
// call only, so that objects on different threads, or several on one thread,
// never see each other's machine.
#include "tandemix/fli.hpp"

#include "anim/fli.h"
#include "anim/reader.h"
#include "api/api_input.h"
#include "api/api_output.h"
#include "api/flc_codes.h"
#include "output/file_kind.h"
#include "output/safe_output.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/result.h"
#include "sys/screen.h"
#include "walk/flc_walk.h"
#include "walk/fli_walk.h"
#include "walk/verdict.h"
#include "write/compress.h"
#include "write/writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace tandemix {

namespace {

constexpr int MAX_SPEED = 32767;
// One speed unit in seconds: 65/256 of a BIOS tick of 65,536 timer counts at
// 1,193,182 Hz.
constexpr double SPEED_SECONDS = 65.0 * 256.0 / 1193182.0;

std::unique_ptr<platform::Machine> new_machine()
{
    return std::make_unique<platform::Machine>(platform::MachineConfig{},
                                               std::make_unique<platform::VirtualClock>());
}

FliCode code_of(ResultCode result)
{
    return result < RC_SEEK_FAILED || result > RC_OK ? FliCode::unknown
                                                     : static_cast<FliCode>(result);
}

FliHeader header_of(const AnimHeader& h)
{
    return FliHeader{h.size, h.frames, h.width, h.height, h.depth, h.flags, h.speed};
}

std::string name_of(const std::filesystem::path& path)
{
    return path.string();
}

// A block of DOS memory holding `path`; FliError when it cannot hold it.
FarPtr dos_name(const std::filesystem::path& path, FliCode failure)
{
    FarPtr name = mem_alloc_text(path.string());
    if (name == FAR_NULL) {
        throw FliError(failure, name_of(path), "the name is too long");
    }
    return name;
}

// A 320 x 200 screen of the current machine, pixels and palette cleared.
FarPtr cleared_screen()
{
    FarPtr screen = scr_alloc_frame();
    if (screen == FAR_NULL) {
        throw FliError(FliCode::no_memory, "a screen");
    }
    const Screen* s = far_record<Screen>(screen);
    std::memset(far_bytes(s->pixels, SCREEN_PIXELS), 0, SCREEN_PIXELS);
    std::memset(far_bytes(s->palette, PALETTE_BYTES), 0, PALETTE_BYTES);
    return screen;
}

} // namespace

std::string fli_message(FliCode code)
{
    // The library's texts live in a machine's static data: read once.
    static const std::vector<std::string> texts = [] {
        platform::Machine machine({}, std::make_unique<platform::VirtualClock>());
        platform::Machine::Scope scope(machine);
        std::vector<std::string> all;
        all.reserve(RESULT_TEXT_COUNT + 1);
        for (int i = 0; i < RESULT_TEXT_COUNT; ++i) {
            all.emplace_back(far_text(anim_result_text(static_cast<ResultCode>(-i))));
        }
        all.emplace_back(far_text(anim_result_text(RC_UNKNOWN)));
        return all;
    }();
    int index = -static_cast<int>(code);
    return index >= 0 && index < RESULT_TEXT_COUNT ? texts[static_cast<std::size_t>(index)]
                                                   : texts.back();
}

namespace {

// The message of an error: the host's words for its errno, or the library's;
// a file to read that is not there keeps the library's "Can't find file".
std::string error_text(FliCode code, int host_error)
{
    const bool host = host_error != 0 && !(host_error == ENOENT && code == FliCode::not_found);
    return host ? std::strerror(host_error) : fli_message(code);
}

} // namespace

FliError::FliError(FliCode code, const std::string& context, const std::string& detail,
                   int host_error, std::vector<std::string> problems)
    : std::runtime_error(context + (context.empty() ? "" : ": ") + error_text(code, host_error) +
                         (detail.empty() ? "" : " (" + detail + ")")),
      code_(code), text_(error_text(code, host_error)), host_error_(host_error),
      problems_(std::move(problems))
{
}

double speed_ms(int speed)
{
    return speed <= 0 ? 0.0 : speed * SPEED_SECONDS * 1000.0;
}

int speed_for_fps(double fps)
{
    if (!(fps > 0) || !std::isfinite(fps)) {
        throw std::invalid_argument("a frame rate must be above 0");
    }
    double speed = std::round(1.0 / fps / SPEED_SECONDS);
    return static_cast<int>(std::clamp(speed, 1.0, static_cast<double>(MAX_SPEED)));
}

std::array<std::uint8_t, FliFrame::PALETTE_BYTES> FliFrame::rgb_palette() const
{
    std::array<std::uint8_t, PALETTE_BYTES> rgb{};
    for (std::size_t i = 0; i < PALETTE_BYTES; ++i) {
        unsigned v = palette_[i] & 0x3Fu;
        rgb[i] = static_cast<std::uint8_t>((v << 2) | (v >> 4));
    }
    return rgb;
}

// ---- Reading ----

namespace {

// The machine of the last reader this thread closed, when it was left as a
// new one is: no file open and all of its DOS memory free again. Making a
// machine costs about as much as reading a short file's frames (the pages
// of a fresh arena fault in as they are first touched), and programs read
// file after file.
thread_local std::unique_ptr<platform::Machine> spare_machine;

std::unique_ptr<platform::Machine> reader_machine()
{
    return spare_machine ? std::move(spare_machine) : new_machine();
}

} // namespace

struct FliReader::Impl {
    std::filesystem::path path;
    std::unique_ptr<platform::Machine> machine = reader_machine();
    std::uint16_t free_paragraphs = machine->dos_memory().largest_free(); // as it was given
    FarPtr header_block = FAR_NULL;
    FarPtr screen = FAR_NULL;
    std::int16_t handle = 0;
    FliHeader header;
    FliFrame frame;
    int read = 0; // frames read since frame 1

    int records() const { return header.frames == 0 ? 1 : header.frames + 1; }

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl()
    {
        {
            platform::Machine::Scope scope(*machine);
            if (handle > 0) {
                sys_close(handle);
            }
            scr_free(screen);
            mem_free(header_block);
        }
        if (!spare_machine && machine->dos_memory().largest_free() == free_paragraphs) {
            spare_machine = std::move(machine);
        }
    }
};

FliReader::FliReader(const std::filesystem::path& path) : impl_(std::make_unique<Impl>())
{
    Impl& r = *impl_;
    r.path = path;
    platform::Machine::Scope scope(*r.machine);
    FarPtr name = dos_name(path, FliCode::not_found);
    r.header_block = mem_alloc(sizeof(AnimHeader));
    r.screen = cleared_screen();
    if (r.header_block == FAR_NULL) {
        throw FliError(FliCode::no_memory, name_of(path));
    }
    ResultCode opened = anim_open(name, r.header_block);
    const int host_error = opened == RC_NOT_FOUND ? r.machine->dos().host_error() : 0;
    mem_free(name);
    if (opened < 0) {
        // The stand-in DOS opens regular files only, without waiting.
        throw api::input_error(code_of(opened), path, "", host_error);
    }
    r.handle = opened;
    r.header = header_of(*far_record<AnimHeader>(r.header_block));
    const Screen* s = far_record<Screen>(r.screen);
    r.frame.pixels_ = far_bytes(s->pixels, SCREEN_PIXELS);
    r.frame.palette_ = far_bytes(s->palette, PALETTE_BYTES);
}

FliReader::~FliReader() = default;

FliReader::FliReader(FliReader&&) noexcept = default;
FliReader& FliReader::operator=(FliReader&&) noexcept = default;

const FliHeader& FliReader::header() const
{
    return impl_->header;
}

const std::filesystem::path& FliReader::path() const
{
    return impl_->path;
}

int FliReader::records() const
{
    return impl_->records();
}

int FliReader::position() const
{
    return impl_->read;
}

const FliFrame* FliReader::next()
{
    Impl& r = *impl_;
    if (r.read >= r.records()) {
        return nullptr;
    }
    platform::Machine::Scope scope(*r.machine);
    ResultCode result = anim_read_frame(r.handle, r.screen, 0);
    bool ring = r.header.frames != 0 && r.read == r.header.frames;
    if (result != RC_OK) {
        // A frame that does not read leaves the file where it failed: the
        // rest of the pass cannot be read from there.
        std::string where = name_of(r.path) + ": frame " + std::to_string(r.read + 1) +
                            (ring ? " (the ring frame)" : "");
        r.read = r.records();
        throw FliError(code_of(result), where);
    }
    r.frame.index_ = r.read;
    r.frame.ring_ = ring;
    ++r.read;
    return &r.frame;
}

void FliReader::rewind()
{
    Impl& r = *impl_;
    platform::Machine::Scope scope(*r.machine);
    if (sys_seek(r.handle, static_cast<std::int32_t>(FLI_HEADER_BYTES), 0) < 0) {
        throw FliError(FliCode::seek_failed, name_of(r.path));
    }
    const Screen* s = far_record<Screen>(r.screen);
    std::memset(far_bytes(s->pixels, SCREEN_PIXELS), 0, SCREEN_PIXELS);
    std::memset(far_bytes(s->palette, PALETTE_BYTES), 0, PALETTE_BYTES);
    r.read = 0;
}

FliReader::Iterator FliReader::begin()
{
    if (impl_->read != 0) {
        rewind();
    }
    return Iterator(this, next());
}

// ---- Writing ----

namespace {

// A writer's machine: its creates make SafeOutput's temporary file, whose
// name must be new, exclusively.
std::unique_ptr<platform::Machine> writer_machine()
{
    std::unique_ptr<platform::Machine> machine = new_machine();
    machine->dos().set_exclusive_creates(true);
    return machine;
}

} // namespace

struct FliWriter::Impl {
    std::filesystem::path path;
    std::optional<SafeOutput> output;
    std::unique_ptr<platform::Machine> machine = writer_machine();
    FarPtr header_block = FAR_NULL;
    FarPtr screens[2] = {FAR_NULL, FAR_NULL};
    FarPtr work = FAR_NULL;
    std::int16_t handle = 0;
    int speed = 0;
    int frames = 0;
    bool spent = false; // finished, or failed
    std::uint64_t limit = api::writer_file_limit();

    ~Impl()
    {
        if (handle > 0) {
            platform::Machine::Scope scope(*machine);
            sys_close(handle);
        }
    }

    void fail(ResultCode result, const std::string& what)
    {
        spent = true;
        std::string detail;
        if (result == RC_SHORT_WRITE) {
            detail = "the disk may be full";
        }
        throw FliError(code_of(result), name_of(path) + (what.empty() ? "" : ": " + what), detail);
    }

    // Refuses, before it is written, a frame that would take the file past
    // the limit (as the library's writer does at 4 GiB, which says only that
    // it cannot write it all): near the limit the frame of `screen` is
    // compressed once to measure it. A null `screen` stands for the ring
    // frame, which is measured by the most that a frame takes.
    void keep_to_limit(FarPtr screen, FarPtr previous)
    {
        const std::uint64_t size = far_record<AnimHeader>(header_block)->size;
        if (size + MAX_FRAME_BYTES <= limit) {
            return;
        }
        std::uint64_t would_be = size + MAX_FRAME_BYTES;
        if (!ptr_is_null(screen)) {
            FarPtr buffer = mem_alloc(MAX_FRAME_BYTES);
            if (ptr_is_null(buffer)) {
                return; // the writer says no memory itself
            }
            const Screen* s = far_record<Screen>(screen);
            const Screen* p = ptr_is_null(previous) ? nullptr : far_record<Screen>(previous);
            would_be = size + anim_compress_frame(buffer, p == nullptr ? FAR_NULL : p->pixels,
                                                  p == nullptr ? FAR_NULL : p->palette, s->pixels,
                                                  s->palette, frames == 0 ? FLI_BRUN : FLI_LC);
            mem_free(buffer);
            if (would_be <= limit) {
                return;
            }
        }
        spent = true;
        const bool ring = ptr_is_null(screen);
        throw FliError(
            FliCode::short_write,
            name_of(path) + ": " +
                (ring ? std::string("the ring frame") : "frame " + std::to_string(frames + 1)),
            api::file_limit_text(
                "FLI", limit,
                ring ? "the ring frame may take it to" : "this frame would take it to", would_be));
    }

    void open(int speed_value, WriteOptions options)
    {
        if (speed_value < 0 || speed_value > MAX_SPEED) {
            throw std::invalid_argument("a speed is 0 to 32767");
        }
        speed = speed_value;
        output.emplace(path.string(), api::output_rules(options));
        api::check_output(output->problem(), path.string());
        platform::Machine::Scope scope(*machine);
        FarPtr name = dos_name(output->temp(), FliCode::cant_create);
        header_block = mem_alloc(sizeof(AnimHeader));
        screens[0] = cleared_screen();
        screens[1] = cleared_screen();
        work = cleared_screen();
        if (header_block == FAR_NULL) {
            throw FliError(FliCode::no_memory, name_of(path));
        }
        ResultCode created = anim_create(name, header_block, static_cast<std::int16_t>(speed));
        mem_free(name);
        if (created < 0) {
            throw FliError(code_of(created), name_of(path));
        }
        handle = created;
    }
};

FliWriter::FliWriter(const std::filesystem::path& path, Speed speed, WriteOptions options)
    : impl_(std::make_unique<Impl>())
{
    impl_->path = path;
    impl_->open(speed.value, options);
}

FliWriter::FliWriter(const std::filesystem::path& path, FrameRate rate, WriteOptions options)
    : impl_(std::make_unique<Impl>())
{
    impl_->path = path;
    impl_->open(speed_for_fps(rate.fps), options);
}

FliWriter::~FliWriter() = default;
FliWriter::FliWriter(FliWriter&&) noexcept = default;
FliWriter& FliWriter::operator=(FliWriter&&) noexcept = default;

void FliWriter::write(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> palette)
{
    Impl& w = *impl_;
    if (w.spent) {
        throw std::logic_error("the writer is finished or has failed");
    }
    if (pixels.size() != FliFrame::PIXEL_BYTES) {
        throw std::invalid_argument("a picture is 320 x 200: 64000 pixels, not " +
                                    std::to_string(pixels.size()));
    }
    if (palette.size() != FliFrame::PALETTE_BYTES) {
        throw std::invalid_argument("a palette is 256 x 3 = 768 bytes, not " +
                                    std::to_string(palette.size()));
    }
    // Every value 0 to 63: no bit above the sixth in any (an OR of them all,
    // which the compiler does a vector at a time).
    std::uint8_t bits = 0;
    for (std::uint8_t v : palette) {
        bits = static_cast<std::uint8_t>(bits | v);
    }
    if (bits > 63) {
        throw std::invalid_argument("a 6-bit palette holds 0 to 63 (write_rgb takes 0 to 255)");
    }
    if (w.frames >= ANIM_MAX_FRAMES) {
        throw std::invalid_argument("a file holds at most 65535 frames");
    }
    platform::Machine::Scope scope(*w.machine);
    FarPtr screen = w.screens[w.frames % 2];
    FarPtr previous = w.frames == 0 ? FAR_NULL : w.screens[(w.frames + 1) % 2];
    const Screen* s = far_record<Screen>(screen);
    std::memcpy(far_bytes(s->pixels, SCREEN_PIXELS), pixels.data(), SCREEN_PIXELS);
    std::memcpy(far_bytes(s->palette, PALETTE_BYTES), palette.data(), PALETTE_BYTES);
    w.keep_to_limit(screen, previous);
    ResultCode result = anim_write_frame(w.handle, w.header_block, screen, previous);
    if (result != RC_OK) {
        w.fail(result, "frame " + std::to_string(w.frames + 1));
    }
    ++w.frames;
}

void FliWriter::write_rgb(std::span<const std::uint8_t> pixels,
                          std::span<const std::uint8_t> rgb_palette)
{
    if (rgb_palette.size() != FliFrame::PALETTE_BYTES) {
        throw std::invalid_argument("a palette is 256 x 3 = 768 bytes, not " +
                                    std::to_string(rgb_palette.size()));
    }
    std::array<std::uint8_t, FliFrame::PALETTE_BYTES> six{};
    for (std::size_t i = 0; i < six.size(); ++i) {
        six[i] = static_cast<std::uint8_t>((rgb_palette[i] * 63 + 127) / 255);
    }
    write(pixels, six);
}

void FliWriter::finish()
{
    Impl& w = *impl_;
    if (w.spent) {
        throw std::logic_error("the writer is finished or has failed");
    }
    if (w.frames == 0) {
        throw std::logic_error("no frames given: a file holds one at least");
    }
    {
        platform::Machine::Scope scope(*w.machine);
        FarPtr last = w.frames == 0 ? w.screens[0] : w.screens[(w.frames + 1) % 2];
        w.keep_to_limit(FAR_NULL, FAR_NULL);
        ResultCode result = anim_finish(w.handle, w.header_block, last, w.work);
        if (result != RC_OK) {
            w.fail(result, "the ring frame");
        }
        sys_close(w.handle);
        w.handle = 0;
    }
    w.spent = true;
    api::check_output(w.output->commit(), w.path.string());
}

int FliWriter::frames() const
{
    return impl_->frames;
}

int FliWriter::speed() const
{
    return impl_->speed;
}

const std::filesystem::path& FliWriter::path() const
{
    return impl_->path;
}

// ---- Stale temporary files ----

std::vector<std::filesystem::path> remove_stale(const std::filesystem::path& folder)
{
    int error = 0;
    std::vector<StaleFile> found = remove_stale_temporaries(folder.string(), error);
    if (error != 0) {
        throw FliError(FliCode::not_found, name_of(folder), std::strerror(error));
    }
    std::vector<std::filesystem::path> removed;
    const StaleFile* kept = nullptr;
    for (const StaleFile& stale : found) {
        if (stale.error == 0) {
            removed.emplace_back(stale.path);
        } else if (kept == nullptr) {
            kept = &stale;
        }
    }
    if (kept != nullptr) {
        throw FliError(FliCode::cant_create, kept->path,
                       std::string("cannot be removed: ") + std::strerror(kept->error));
    }
    return removed;
}

// ---- Checking ----

namespace {

// An FLI file walked by the library's reader as `fli check` and `fli info`
// walk it, to its end; `verdict`, when given, is made on the walk's machine
// (the library's messages).
fli::FileInfo walked(const std::filesystem::path& path, fli::FileVerdict* verdict = nullptr)
{
    platform::Machine machine({}, std::make_unique<platform::VirtualClock>());
    platform::Machine::Scope scope(machine);
    fli::FileInfo file = fli::walk_file(path.string(), fli::Reach::file_end);
    if (file.open != RC_OK) {
        throw api::input_error(code_of(file.open), path, file.refused,
                               file.open == RC_NOT_FOUND ? machine.dos().host_error() : 0);
    }
    if (!file.refused.empty()) {
        // Opened, but past what DOS's positions reach.
        throw FliError(FliCode::seek_failed, name_of(path), file.refused);
    }
    if (verdict != nullptr) {
        *verdict = fli::verdict_of(file);
    }
    return file;
}

// An FLC file walked by anim_flc/'s reader, as `fli check` and `fli info` walk it.
// The host-side reader's walk of any file, for what it reads beside the player.
fli::FlcFileInfo read_by_reader(const std::filesystem::path& path)
{
    return fli::walk_flc(path.string(), fli::Reach::file_end);
}

void add_variant(FliInfo& out, const fli::FlcFileInfo& file)
{
    if (file.open == flc::Result::OK) {
        out.quirks = flc::quirk_names(file.quirks);
        out.variant = fli::variant_lines(file);
    }
}

fli::FlcFileInfo walked_flc(const std::filesystem::path& path)
{
    fli::FlcFileInfo file = fli::walk_flc(path.string(), fli::Reach::file_end);
    if (file.open != flc::Result::OK) {
        throw api::input_error(api::flc_code(file.open), path, api::flc_refusal(path),
                               file.host_error);
    }
    return file;
}

// The detail of an FLC file's failure that its code leaves out.
std::string flc_failure_detail(const fli::FlcFileInfo& file)
{
    if (file.played == flc::Result::END) {
        return "the file ends before it";
    }
    if (file.played == flc::Result::NO_MEMORY) {
        return fli::picture_memory_text(file.header.width, file.header.height, UINT64_MAX);
    }
    return "";
}

FliInfo info_flc(const std::filesystem::path& path)
{
    fli::FlcFileInfo file = walked_flc(path);
    FliInfo out;
    out.header = api::flc_header(file.header);
    out.file_bytes = file.file_bytes;
    out.problems = fli::problem_lines(file);
    add_variant(out, file);
    for (const fli::FlcFrameInfo& f : file.frames) {
        FliRecordInfo record;
        if (f.read == flc::Result::OK) {
            record.offset = f.report.offset;
            record.size = f.report.size;
            record.chunks = f.report.chunks;
            for (const flc::ChunkReport& c : f.report.chunk_list) {
                record.chunk_kinds.push_back(fli::flc_kind_text(c.kind));
            }
        }
        record.problems = f.problems;
        record.result = api::flc_code(f.read);
        out.records.push_back(std::move(record));
    }
    return out;
}

} // namespace

std::string FliCheck::summary() const
{
    fli::FileVerdict v;
    v.verdict = verdict == FliVerdict::ok ? fli::Verdict::ok : fli::Verdict::plays;
    v.flc = flc;
    v.played = played;
    v.problems = problems;
    v.player = player;
    v.reader = reader;
    return fli::verdict_line(v);
}

FliCheck check(const std::filesystem::path& path)
{
    fli::FileVerdict v;
    std::string detail;
    FliCode failure = FliCode::ok;
    if (fli::is_flc_variant(path.string())) {
        fli::FlcFileInfo file = walked_flc(path);
        v = fli::verdict_of(file);
        detail = flc_failure_detail(file);
        failure = api::flc_code(v.flc_failure);
    } else {
        walked(path, &v);
        fli::add_reader(v, read_by_reader(path));
        failure = code_of(v.failure);
    }
    if (v.verdict == fli::Verdict::unplayable) {
        throw FliError(failure, name_of(path) + ": " + v.where, detail, 0, v.problems);
    }
    return FliCheck{v.verdict == fli::Verdict::ok ? FliVerdict::ok : FliVerdict::plays,
                    v.flc,
                    v.played,
                    v.problems,
                    v.player,
                    v.reader};
}

FliInfo info(const std::filesystem::path& path)
{
    if (fli::is_flc_variant(path.string())) {
        return info_flc(path);
    }
    fli::FileInfo file = walked(path);
    FliInfo out;
    out.header = header_of(file.header);
    out.file_bytes = file.file_bytes;
    out.problems = fli::problem_lines(file);
    for (const fli::FrameInfo& f : file.frames) {
        FliRecordInfo record;
        record.offset = f.offset;
        record.size = f.size;
        record.chunks = f.chunks_field;
        for (const fli::ChunkInfo& c : f.chunks) {
            record.chunk_kinds.emplace_back(fli::chunk_name(c.type));
        }
        record.problems = f.problems;
        record.result = code_of(f.read);
        out.records.push_back(std::move(record));
    }
    add_variant(out, read_by_reader(path));
    return out;
}

} // namespace tandemix
