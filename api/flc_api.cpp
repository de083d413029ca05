// SPDX-License-Identifier: MIT
// FLC files through anim_flc/: the reader holds the whole file and one picture of
// its size that every frame is decoded onto; the writer hands each frame to
// flc::write_frame, which keeps the previous picture for the changes.
#include "tandemix/flc.hpp"

#include "anim_flc/flc.h"
#include "api/api_input.h"
#include "api/api_output.h"
#include "api/flc_codes.h"
#include "walk/flc_walk.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <unistd.h>

namespace tandemix {

namespace {

// Wraps the flc functions in a reader and a writer that throw FliError where those return a
// Result. The reader's constructor opens the file, works out how many records to give and ties one
// FlcFrame to one picture; next() decodes onto that picture and returns the same FlcFrame, so a
// frame is good until the following call. The writer makes a temporary file, takes frames through
// write(), and puts the result in place only in finish(), which also adds the ring frame. A failed
// write ends the writer.
bool frame_magic(std::uint16_t magic)
{
    return magic == flc::FRAME_MAGIC || magic == flc::FRAME_MAGIC_F5FA;
}

// Whether a record follows frame `frames` (counted from frame 1), judged by
// the record headers alone as flc::read_frame reads them: prefix, sound and
// the other records that are no frame are passed over, the walk stops at the
// first record it could not read. A record that is there but cannot be read
// counts: reading it is what fails.
bool ring_follows(const flc::File& file, std::uint32_t frames)
{
    const std::vector<std::uint8_t>& bytes = file.bytes;
    std::uint32_t seen = 0;
    for (const flc::RecordReport& r : flc::records(file)) {
        const bool passed = r.magic == flc::PREFIX_MAGIC || r.magic == flc::SOUND_MAGIC ||
                            r.magic == 0xF1E0 || r.magic == 0xF1FB || r.magic == 0xF1FC;
        // A passed record too small for a chunk header is not skipped. It falls to the test below,
        // where its magic is no frame's, and ends the walk.
        if (passed && r.size >= flc::CHUNK_HEADER_BYTES) {
            continue;
        }
        // The count is tested first, so the record after the last counted frame settles it
        // whatever its state. With 3 frames, a broken record gives true once 3 are seen, and false
        // when only 2 are.
        if (seen >= frames || !frame_magic(r.magic) || r.size < flc::FRAME_HEADER_BYTES) {
            return seen >= frames;
        }
        ++seen;
        if (r.size > bytes.size() - r.offset) {
            return false; // a cut record is the last
        }
    }
    // Less than a record header after the last: a record that fails to read.
    std::size_t end = file.first;
    // The end of the last record is its offset plus its size, and for sound its header too, held
    // to the file's length. In a file of 1,000 bytes, a frame of 96 bytes at 900 ends at 996; the
    // 4 bytes left over count as a record.
    if (const std::vector<flc::RecordReport> all = flc::records(file); !all.empty()) {
        end = std::min<std::size_t>(
            bytes.size(), std::size_t{all.back().offset} + all.back().size +
                              (all.back().magic == flc::SOUND_MAGIC ? flc::SOUND_HEADER_BYTES : 0));
    }
    return seen >= frames && end < bytes.size();
}

FlcPixels pixels_of(flc::Pixels pixels)
{
    // INDEXED leaves the switch instead of returning, so a value outside the enumerators also ends
    // at the return below.
    switch (pixels) {
    case flc::Pixels::RGB555: return FlcPixels::rgb555;
    case flc::Pixels::RGB565: return FlcPixels::rgb565;
    case flc::Pixels::BGR24: return FlcPixels::bgr24;
    case flc::Pixels::INDEXED: break;
    }
    return FlcPixels::indexed;
}

} // namespace

// ---- Reading ----

struct FlcReader::Impl {
    std::filesystem::path path;
    flc::File file;
    // `frame` keeps the address of this picture. Moving a reader passes on only the pointer to
    // Impl, so that address stays right.
    flc::Image image;
    FliHeader header;
    FlcFrame frame;
    flc::FrameReport report;
    // How many times next() may give a frame, the ring frame included.
    int records = 1;
    bool ring = false;
    int read = 0; // frames read since frame 1
};

FlcReader::FlcReader(const std::filesystem::path& path) : impl_(std::make_unique<Impl>())
{
    Impl& r = *impl_;
    r.path = path;
    // Both must be set before flc::open, which reads the file under them.
    r.file.accept.deep = true;
    r.file.accept.zero_sides = true;
    flc::Result opened = flc::open(path.string(), r.file);
    // flc::open can also succeed on an FLI file, which this reader turns down as a wrong type.
    if (opened == flc::Result::OK && r.file.header.magic == flc::FLI_MAGIC) {
        opened = flc::Result::BAD_TYPE;
    }
    if (opened != flc::Result::OK) {
        throw api::input_error(api::flc_code(opened), path,
                               opened == flc::Result::BAD_TYPE ? api::flc_refusal(path) : "",
                               r.file.host_error);
    }
    r.header = api::flc_header(r.file.header);
    r.ring = r.header.frames != 0 && ring_follows(r.file, r.file.header.frames);
    // A header of 10 frames gives 11 records with a ring frame and 10 without. A header of 0
    // frames still gives 1, so next() tries to read one.
    r.records = r.header.frames == 0 ? 1 : r.header.frames + (r.ring ? 1 : 0);
    // The picture's memory is taken when frame 1 is read.
    flc::start_image(r.file, r.image);
    r.frame.palette_ = r.image.palette.data();
    r.frame.width_ = r.image.width;
    r.frame.height_ = r.image.height;
    r.frame.format_ = pixels_of(r.image.format);
    r.frame.image_ = &r.image;
}

// Defaulted here because deleting Impl needs its full definition. The same goes for the moves; a
// reader that was moved from has no Impl and may only be assigned to or destroyed.
FlcReader::~FlcReader() = default;
FlcReader::FlcReader(FlcReader&&) noexcept = default;
FlcReader& FlcReader::operator=(FlcReader&&) noexcept = default;

const FliHeader& FlcReader::header() const
{
    return impl_->header;
}

const std::filesystem::path& FlcReader::path() const
{
    return impl_->path;
}

int FlcReader::records() const
{
    return impl_->records;
}

bool FlcReader::has_ring() const
{
    return impl_->ring;
}

int FlcReader::position() const
{
    // After a failed next() this equals records(), not the number of frames that were read.
    return impl_->read;
}

const FlcFrame* FlcReader::next()
{
    Impl& r = *impl_;
    if (r.read >= r.records) {
        return nullptr;
    }
    // `read` counts from 0, so with 10 frames in the header the ring frame is the one read when it
    // stands at 10.
    const bool ring = r.ring && r.read == r.header.frames;
    flc::Result result = flc::read_frame(r.file, r.image, &r.report);
    if (result != flc::Result::OK) {
        std::string where = r.path.string() + ": frame " + std::to_string(r.read + 1) +
                            (ring ? " (the ring frame)" : "");
        // Ends the reading: the next call gives nullptr instead of failing again, until rewind().
        // The message above takes its frame number from `read`, so it must be built first.
        r.read = r.records;
        std::string detail;
        if (result == flc::Result::END) {
            detail = "the file ends before it";
        } else if (result == flc::Result::SHORT_READ) {
            detail = "too few bytes are left for its header";
        } else if (result == flc::Result::DAMAGED) {
            detail = "its record is neither a frame nor a prefix, or is below 16 bytes";
        } else if (result == flc::Result::NO_MEMORY) {
            detail =
                fli::picture_memory_text(r.image.width, r.image.height, r.file.memory_limit,
                                         "the memory limit of", flc::pixel_bytes(r.image.format));
        }
        throw FliError(api::flc_code(result), where, detail);
    }
    // Taken anew for each frame: the pixels have no memory until frame 1 is read, and the report
    // is filled again on every read.
    r.frame.pixels_ = r.image.pixels.data();
    r.frame.duration_ = std::chrono::microseconds(r.report.duration_us);
    r.frame.sound_ = r.report.sound.data();
    r.frame.sound_bytes_ = r.report.sound.size();
    r.frame.index_ = r.read;
    r.frame.ring_ = ring;
    ++r.read;
    return &r.frame;
}

void FlcReader::rewind()
{
    // Later frames hold changes to the picture before them, so the picture must start over
    // together with the place in the file.
    Impl& r = *impl_;
    flc::rewind(r.file);
    flc::start_image(r.file, r.image);
    r.read = 0;
}

FlcReader::Iterator FlcReader::begin()
{
    // A loop starts at frame 1 even after calls to next(). The first frame is read here, so
    // begin() can throw, and two loops over one reader would share its position.
    if (impl_->read != 0) {
        rewind();
    }
    return Iterator(this, next());
}

std::vector<std::uint8_t> FlcFrame::rgb() const
{
    // Converts the reader's picture as it is at this call, so call it before the next frame is
    // read. At 3 bytes a pixel, 320 x 200 gives 192,000 bytes.
    const auto& image = *static_cast<const flc::Image*>(image_);
    std::vector<std::uint8_t> out(std::size_t{image.width} * image.height * 3);
    flc::rgb24(image, out.data());
    return out;
}

// ---- Writing ----

struct FlcWriter::Impl {
    std::filesystem::path path;
    // Empty until open() has checked its arguments.
    std::optional<SafeOutput> output;
    flc::Writer writer;
    int width = 0;
    int height = 0;
    std::chrono::milliseconds delay{0};
    int frames = 0;
    bool spent = false; // finished, or failed

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl()
    {
        // Closes the file before `output`, which has its temporary name, is destroyed. The pointer
        // is cleared because flc::Writer's own destructor would otherwise close the file again.
        if (writer.out != nullptr) {
            std::fclose(writer.out);
            writer.out = nullptr;
        }
    }

    void fail(flc::Result result, const std::string& what)
    {
        // Does not return. The ring frame is told from the others by the exact text of `what`, so
        // finish() must pass the same words.
        spent = true;
        std::string detail = result == flc::Result::SHORT_WRITE ? "the disk may be full" : "";
        if (result == flc::Result::FILE_LIMIT) {
            detail =
                api::file_limit_text("FLC", writer.limit,
                                     what == "the ring frame" ? "the ring frame would take it to"
                                                              : "this frame would take it to",
                                     writer.refused_size);
        }
        throw FliError(api::flc_code(result), path.string() + (what.empty() ? "" : ": " + what),
                       detail);
    }

    void open(int w, int h, std::chrono::milliseconds ms, WriteOptions options)
    {
        // The arguments are checked before the output is touched, so a bad call leaves nothing on
        // the disk.
        if (w <= 0 || h <= 0 || w > MAX_SIDE || h > MAX_SIDE) {
            throw std::invalid_argument("a picture is 1 to " + std::to_string(MAX_SIDE) +
                                        " pixels a side, not " + std::to_string(w) + " x " +
                                        std::to_string(h));
        }
        // The header keeps the delay in 32 bits; within this range the cast below loses nothing.
        if (ms.count() < 0 || ms.count() > std::numeric_limits<std::uint32_t>::max()) {
            throw std::invalid_argument("a delay is 0 to 4294967295 ms");
        }
        width = w;
        height = h;
        delay = ms;
        output.emplace(path.string(), api::output_rules(options));
        api::check_output(output->problem(), path.string());
        // flc::create leaves the limit as it is, so it can be set before the call.
        writer.limit = api::writer_file_limit();
        // The last argument asks for exclusive creation: a file already at the temporary name is
        // an error and is not overwritten.
        flc::Result created = flc::create(output->temp(), writer, static_cast<std::uint16_t>(w),
                                          static_cast<std::uint16_t>(h),
                                          static_cast<std::uint32_t>(ms.count()), true);
        if (created == flc::Result::CANT_CREATE) {
            // Saved at once, since building the strings for the error could change errno.
            int error = errno;
            throw api::output_error({OutputError::host, error, {}}, path.string());
        }
        if (created != flc::Result::OK) {
            fail(created, "");
        }
    }
};

FlcWriter::FlcWriter(const std::filesystem::path& path, int width, int height,
                     std::chrono::milliseconds delay, WriteOptions options)
    : impl_(std::make_unique<Impl>())
{
    impl_->path = path;
    impl_->open(width, height, delay, options);
}

FlcWriter::FlcWriter(const std::filesystem::path& path, int width, int height, FrameRate rate,
                     WriteOptions options)
    : impl_(std::make_unique<Impl>())
{
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(rate.fps > 0) || !std::isfinite(rate.fps)) {
        throw std::invalid_argument("a frame rate must be above 0");
    }
    impl_->path = path;
    // Rounded to whole milliseconds: 24 frames a second give 1000 / 24 = 41.67, so 42. Above 2,000
    // a second the delay is 0; a tiny rate is capped before the cast, which could not hold it.
    impl_->open(width, height,
                std::chrono::milliseconds(static_cast<std::int64_t>(
                    std::min(std::round(1000.0 / rate.fps), 4294967295.0))),
                options);
}

FlcWriter::~FlcWriter() = default;
FlcWriter::FlcWriter(FlcWriter&&) noexcept = default;
FlcWriter& FlcWriter::operator=(FlcWriter&&) noexcept = default;

void FlcWriter::write(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> palette)
{
    Impl& w = *impl_;
    if (w.spent) {
        throw std::logic_error("the writer is finished or has failed");
    }
    const auto area = static_cast<std::size_t>(w.width) * static_cast<std::size_t>(w.height);
    // flc::write_frame gets bare pointers and reads width x height and 768 bytes from them, so the
    // sizes are checked here. A refused argument leaves the writer usable.
    if (pixels.size() != area) {
        throw std::invalid_argument("a picture is " + std::to_string(w.width) + " x " +
                                    std::to_string(w.height) + ": " + std::to_string(area) +
                                    " pixels, not " + std::to_string(pixels.size()));
    }
    if (palette.size() != FlcFrame::PALETTE_BYTES) {
        throw std::invalid_argument("a palette is 256 x 3 = 768 bytes, not " +
                                    std::to_string(palette.size()));
    }
    // The header counts frames in 16 bits, where 65,536 would become 0. The ring frame is not
    // counted.
    if (w.frames >= 65535) {
        throw std::invalid_argument("a file holds at most 65535 frames");
    }
    flc::Result result = flc::write_frame(w.writer, pixels.data(), palette.data());
    if (result != flc::Result::OK) {
        w.fail(result, "frame " + std::to_string(w.frames + 1));
    }
    ++w.frames;
}

void FlcWriter::finish()
{
    Impl& w = *impl_;
    if (w.spent) {
        throw std::logic_error("the writer is finished or has failed");
    }
    if (w.frames == 0) {
        // Before flc::finish, which would close the file: a frame may still come.
        throw std::logic_error("no frames given: a file holds one at least");
    }
    // Closes the file whether it succeeds or not, so there is no second try after a failure.
    flc::Result result = flc::finish(w.writer);
    if (result != flc::Result::OK) {
        w.fail(result, "the ring frame");
    }
    // Set before the commit, so a commit that throws also leaves the writer spent.
    w.spent = true;
    api::check_output(w.output->commit(), w.path.string());
}

int FlcWriter::frames() const
{
    return impl_->frames;
}

int FlcWriter::width() const
{
    return impl_->width;
}

int FlcWriter::height() const
{
    return impl_->height;
}

// For a writer made with a frame rate, this is the rounded delay.
std::chrono::milliseconds FlcWriter::delay() const
{
    return impl_->delay;
}

const std::filesystem::path& FlcWriter::path() const
{
    return impl_->path;
}

} // namespace tandemix
