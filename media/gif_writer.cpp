// SPDX-License-Identifier: MIT
#include "media/gif_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace tandemix::fli {

namespace {

constexpr int MAX_CODES = 4096;               // LZW codes are at most 12 bits
constexpr std::int64_t LONGEST_DELAY = 65535; // a frame's delay field, in hundredths
// Frames written before the global palette is chosen are held in memory
// (encoded, so as big as the file they begin); past this the palette is
// chosen from what was seen.
constexpr std::size_t HELD_FRAMES = 64;
constexpr std::size_t HELD_BYTES = std::size_t{4} << 20;

// Bits packed least significant first into GIF's sub-blocks of 255 bytes.
class BlockBits {
public:
    explicit BlockBits(std::vector<std::uint8_t>& out) : out_(out) {}
    void put(unsigned code, int width)
    {
        bits_ |= static_cast<std::uint32_t>(code) << count_;
        count_ += width;
        while (count_ >= 8) {
            byte(static_cast<std::uint8_t>(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    // The last bits, the last block and the terminator.
    void end()
    {
        if (count_ > 0) {
            byte(static_cast<std::uint8_t>(bits_));
        }
        flush();
        out_.push_back(0);
    }

private:
    void byte(std::uint8_t b)
    {
        block_[fill_++] = b;
        if (fill_ == block_.size()) {
            flush();
        }
    }
    void flush()
    {
        if (fill_ > 0) {
            out_.push_back(static_cast<std::uint8_t>(fill_));
            out_.insert(out_.end(), block_.begin(), block_.begin() + static_cast<long>(fill_));
            fill_ = 0;
        }
    }

    std::vector<std::uint8_t>& out_;
    std::uint32_t bits_ = 0;
    int count_ = 0;
    std::array<std::uint8_t, 255> block_{};
    std::size_t fill_ = 0;
};

void put16(std::vector<std::uint8_t>& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The bits of a colour table that holds `n` colours (1 to 8: 2 to 256 entries).
int table_bits(std::size_t n)
{
    int bits = 1;
    while ((std::size_t{1} << bits) < n) {
        ++bits;
    }
    return bits;
}

void put_table(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& colours, int bits)
{
    const std::size_t size = std::size_t{1} << bits;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint32_t c = i < colours.size() ? colours[i] : 0;
        out.push_back(static_cast<std::uint8_t>(c >> 16));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
        out.push_back(static_cast<std::uint8_t>(c));
    }
}

// One frame encoded but for its graphic control block, whose delay is
// known only when the next picture comes.
struct Frame {
    std::vector<std::uint8_t> body; // image descriptor, local palette, LZW data
    int transparent = -1;
    std::int64_t start_cs = 0, end_cs = 0;
};

// The rectangle of a frame and which of its pixels change colour.
struct Change {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::uint8_t> changed; // width x height, 1 where the colour changes
    bool all_changed = true;
};

class GifWriter final : public MediaSink {
public:
    ~GifWriter() override
    {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    MediaFailure open(const std::string& path, MediaKind kind, const VideoStream* video,
                      const AudioStream* audio) override
    {
        if (kind != MediaKind::gif || video == nullptr) {
            return MediaFailure(MediaError::no_video_encoder, "gif");
        }
        if (audio != nullptr) {
            return MediaFailure(MediaError::no_sound_encoder, "gif");
        }
        if (video->width < 1 || video->height < 1 || video->width > 65535 ||
            video->height > 65535) {
            return MediaFailure(MediaError::encoder_not_started, "gif",
                                "a GIF's sides are 1 to 65535 pixels");
        }
        stream_ = *video;
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) {
            return MediaFailure(MediaError::file_not_written, path, std::strerror(errno));
        }
        const auto pixels =
            static_cast<std::size_t>(stream_.width) * static_cast<std::size_t>(stream_.height);
        canvas_.assign(pixels, 0);
        return {};
    }

    std::string codecs() const override { return "gif"; }
    int audio_rate() const override { return 0; }

    MediaFailure picture_rgb(const std::uint8_t* rgb, std::int64_t pts,
                             std::int64_t duration) override
    {
        // Indexed by colour, in the order the colours first come.
        const std::size_t count = canvas_.size();
        std::vector<std::uint8_t> pixels(count);
        std::array<std::uint32_t, 256> colours{};
        std::unordered_map<std::uint32_t, std::uint8_t> index;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t c = std::uint32_t{rgb[3 * i]} << 16 | std::uint32_t{rgb[3 * i + 1]} << 8 |
                              rgb[3 * i + 2];
            auto [at, added] = index.try_emplace(c, static_cast<std::uint8_t>(index.size()));
            if (added && index.size() > 256) {
                return MediaFailure(MediaError::encoding_failed,
                                    "a GIF frame holds at most 256 colours");
            }
            colours[at->second] = c;
            pixels[i] = at->second;
        }
        return picture_indexed(pixels.data(), colours.data(), pts, duration);
    }

    MediaFailure picture_indexed(const std::uint8_t* pixels, const std::uint32_t* colours,
                                 std::int64_t pts, std::int64_t duration) override
    {
        std::array<std::uint32_t, 256> palette{};
        for (std::size_t i = 0; i < palette.size(); ++i) {
            palette[i] = colours[i] & 0xFFFFFFu;
        }
        const std::int64_t start = centiseconds(pts);
        const std::int64_t end = std::max(start, centiseconds(pts + duration));
        Change change;
        if (!find_change(pixels, palette, change)) {
            if (pending_) {
                pending_->end_cs = std::max(pending_->end_cs, end);
            }
            return {};
        }
        if (pending_) {
            pending_->end_cs = std::max(pending_->end_cs, start);
            if (MediaFailure f = put_frame(*pending_)) {
                return f;
            }
        }
        if (!gct_known_) {
            note_palette(palette);
        }
        pending_ = std::make_unique<Frame>(encode(pixels, palette, change));
        pending_->start_cs = start;
        pending_->end_cs = end;
        for (std::size_t i = 0; i < canvas_.size(); ++i) {
            canvas_[i] = palette[pixels[i]];
        }
        first_ = false;
        return {};
    }

    MediaFailure sound(const void*, std::size_t) override
    {
        return MediaFailure(MediaError::no_sound_encoder, "gif");
    }

    MediaFailure finish() override
    {
        if (pending_) {
            if (MediaFailure f = put_frame(*pending_)) {
                return f;
            }
            pending_.reset();
        }
        if (!gct_known_) {
            choose_gct(nullptr); // no palette came twice: every frame has its own
        }
        out_.push_back(0x3B);
        if (MediaFailure f = drain()) {
            return f;
        }
        std::FILE* file = file_;
        file_ = nullptr;
        if (std::fclose(file) != 0) {
            return MediaFailure(MediaError::writing_failed, std::strerror(errno));
        }
        return {};
    }

private:
    std::int64_t centiseconds(std::int64_t t) const
    {
        return std::llround(static_cast<double>(t) * 100.0 * stream_.time_num / stream_.time_den);
    }

    // The rectangle around the pixels whose colour differs from the
    // picture shown (all of it for the first frame); false when none does.
    bool find_change(const std::uint8_t* pixels, const std::array<std::uint32_t, 256>& palette,
                     Change& change) const
    {
        const int w = stream_.width, h = stream_.height;
        if (first_) {
            change = Change{0, 0, w, h, {}, true};
            return true;
        }
        int x0 = w, x1 = -1, y0 = h, y1 = -1;
        for (int y = 0; y < h; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
            int first = -1, last = -1;
            for (int x = 0; x < w; ++x) {
                if (palette[pixels[row + static_cast<std::size_t>(x)]] !=
                    canvas_[row + static_cast<std::size_t>(x)]) {
                    if (first < 0) {
                        first = x;
                    }
                    last = x;
                }
            }
            if (first >= 0) {
                x0 = std::min(x0, first);
                x1 = std::max(x1, last);
                y0 = std::min(y0, y);
                y1 = y;
            }
        }
        if (x1 < 0) {
            return false;
        }
        change.x = x0;
        change.y = y0;
        change.width = x1 - x0 + 1;
        change.height = y1 - y0 + 1;
        change.changed.resize(static_cast<std::size_t>(change.width) *
                              static_cast<std::size_t>(change.height));
        change.all_changed = true;
        for (int y = 0; y < change.height; ++y) {
            for (int x = 0; x < change.width; ++x) {
                std::size_t at = static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(w) +
                                 static_cast<std::size_t>(x0 + x);
                bool c = palette[pixels[at]] != canvas_[at];
                change
                    .changed[static_cast<std::size_t>(y) * static_cast<std::size_t>(change.width) +
                             static_cast<std::size_t>(x)] = c ? 1 : 0;
                change.all_changed = change.all_changed && c;
            }
        }
        return true;
    }

    // The frame's palette, noted until one comes twice: that one becomes
    // the global palette. Past the limits the last one does.
    void note_palette(const std::array<std::uint32_t, 256>& palette)
    {
        if (std::find(seen_.begin(), seen_.end(), palette) != seen_.end()) {
            choose_gct(&palette);
            return;
        }
        seen_.push_back(palette);
        std::size_t held = 0;
        for (const auto& f : held_) {
            held += f.body.size();
        }
        if (held_.size() >= HELD_FRAMES || held >= HELD_BYTES) {
            choose_gct(&palette);
        }
    }

    // The global palette (the distinct colours of `palette`, none for
    // null), then the header and the frames held until now.
    void choose_gct(const std::array<std::uint32_t, 256>* palette)
    {
        gct_known_ = true;
        seen_.clear();
        if (palette != nullptr) {
            for (std::uint32_t c : *palette) {
                if (gct_index_.try_emplace(c, static_cast<std::uint8_t>(gct_.size())).second) {
                    gct_.push_back(c);
                }
            }
        }
        std::vector<std::uint8_t> head = {'G', 'I', 'F', '8', '9', 'a'};
        put16(head, static_cast<unsigned>(stream_.width));
        put16(head, static_cast<unsigned>(stream_.height));
        const int bits = gct_.empty() ? 1 : table_bits(gct_.size());
        head.push_back(static_cast<std::uint8_t>((gct_.empty() ? 0 : 0x80) | 0x70 | (bits - 1)));
        head.push_back(0); // background: the first colour
        head.push_back(aspect_byte());
        if (!gct_.empty()) {
            put_table(head, gct_, bits);
        }
        // NETSCAPE2.0: play over and over.
        const char* app = "NETSCAPE2.0";
        head.insert(head.end(), {0x21, 0xFF, 0x0B});
        head.insert(head.end(), app, app + 11);
        head.insert(head.end(), {0x03, 0x01, 0x00, 0x00, 0x00});
        head.insert(head.end(), out_.begin(), out_.end());
        out_ = std::move(head);
        for (const Frame& f : held_) {
            put_control_and_body(f);
        }
        held_.clear();
    }

    // The pixels' shape, (64 x width / height) - 15: 49 for square ones,
    // which readers such as ffprobe then report as 1:1.
    std::uint8_t aspect_byte() const
    {
        if (stream_.sar_num <= 0 || stream_.sar_den <= 0) {
            return 0;
        }
        double v = 64.0 * stream_.sar_num / stream_.sar_den - 15;
        return static_cast<std::uint8_t>(std::clamp(std::lround(v), 1L, 255L));
    }

    // `frame` into the file, once its delay is known.
    MediaFailure put_frame(const Frame& frame)
    {
        if (!gct_known_) {
            held_.push_back(frame);
            return {};
        }
        put_control_and_body(frame);
        return out_.size() >= (std::size_t{1} << 16) ? drain() : MediaFailure{};
    }

    void put_control_and_body(const Frame& frame)
    {
        std::int64_t delay = frame.end_cs - frame.start_cs;
        put_control(std::min(delay, LONGEST_DELAY), frame.transparent);
        out_.insert(out_.end(), frame.body.begin(), frame.body.end());
        // A longer delay goes on in frames of one transparent pixel.
        for (delay -= LONGEST_DELAY; delay > 0; delay -= LONGEST_DELAY) {
            put_control(std::min(delay, LONGEST_DELAY), 0);
            out_.insert(out_.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0});
            const std::uint8_t clear = 0;
            gif_lzw(&clear, 1, 2, out_);
        }
    }

    void put_control(std::int64_t delay, int transparent)
    {
        out_.insert(out_.end(), {0x21, 0xF9, 0x04});
        // Disposal 1 (leave the picture), the transparency flag.
        out_.push_back(static_cast<std::uint8_t>(0x04 | (transparent >= 0 ? 1 : 0)));
        put16(out_, static_cast<unsigned>(delay));
        out_.push_back(static_cast<std::uint8_t>(transparent >= 0 ? transparent : 0));
        out_.push_back(0);
    }

    MediaFailure drain()
    {
        if (!out_.empty() && std::fwrite(out_.data(), 1, out_.size(), file_) != out_.size()) {
            return MediaFailure(MediaError::writing_failed, std::strerror(errno));
        }
        out_.clear();
        return {};
    }

    // The smallest of the ways to write the changed rectangle.
    Frame encode(const std::uint8_t* pixels, const std::array<std::uint32_t, 256>& palette,
                 const Change& change)
    {
        const auto w = static_cast<std::size_t>(stream_.width);
        const auto cw = static_cast<std::size_t>(change.width);
        const std::size_t count = cw * static_cast<std::size_t>(change.height);
        source_.resize(count);
        std::array<bool, 256> used_all{}, used_changed{};
        for (std::size_t y = 0; y < static_cast<std::size_t>(change.height); ++y) {
            const std::uint8_t* row = pixels + (static_cast<std::size_t>(change.y) + y) * w +
                                      static_cast<std::size_t>(change.x);
            std::memcpy(source_.data() + y * cw, row, cw);
        }
        for (std::size_t i = 0; i < count; ++i) {
            used_all[source_[i]] = true;
            if (change.all_changed || change.changed[i] != 0) {
                used_changed[source_[i]] = true;
            }
        }
        Frame best;
        bool have = false;
        auto consider = [&](Frame&& f) {
            if (!have || f.body.size() < best.body.size()) {
                best = std::move(f);
                have = true;
            }
        };
        // Transparency pays only where a good part of the rectangle stays.
        std::size_t unchanged = 0;
        if (!change.all_changed) {
            unchanged = static_cast<std::size_t>(
                std::count(change.changed.begin(), change.changed.end(), 0));
        }
        for (bool transparent : {false, true}) {
            if (transparent && unchanged * 8 < count) {
                continue;
            }
            const auto& used = transparent ? used_changed : used_all;
            int global_bits = 9;
            if (!gct_.empty()) {
                Frame f;
                if (global_variant(palette, used, transparent, change, f)) {
                    global_bits = table_bits(gct_.size());
                    consider(std::move(f));
                }
            }
            Frame f;
            if (local_variant(palette, used, transparent, change, global_bits, f)) {
                consider(std::move(f));
            }
        }
        return best;
    }

    // The rectangle in local colours: those `used` (told apart by colour),
    // and a transparent one after them for the unchanged pixels; false when
    // there is no room for that one, or when the table would take no fewer
    // bits than the global palette's (`global_bits`; 9 for none), whose
    // codes then come to the same without the table.
    bool local_variant(const std::array<std::uint32_t, 256>& palette,
                       const std::array<bool, 256>& used, bool transparent, const Change& change,
                       int global_bits, Frame& f)
    {
        std::vector<std::uint32_t> table;
        std::array<int, 256> map{};
        map.fill(-1);
        for (std::size_t i = 0; i < 256; ++i) {
            if (!used[i]) {
                continue;
            }
            auto at = std::find(table.begin(), table.end(), palette[i]);
            map[i] = static_cast<int>(at - table.begin());
            if (at == table.end()) {
                table.push_back(palette[i]);
            }
        }
        if (transparent) {
            if (table.size() >= 256) {
                return false;
            }
            f.transparent = static_cast<int>(table.size());
        }
        const int bits = table_bits(table.size() + (transparent ? 1 : 0));
        if (bits >= global_bits) {
            return false;
        }
        put_descriptor(f.body, change, 0x80 | (bits - 1));
        put_table(f.body, table, bits);
        put_indices(f, map, change, std::max(2, bits));
        return true;
    }

    // The rectangle in the global palette's colours; false when it lacks
    // one that is used, or has no index to spare for transparency.
    bool global_variant(const std::array<std::uint32_t, 256>& palette,
                        const std::array<bool, 256>& used, bool transparent, const Change& change,
                        Frame& f)
    {
        std::array<int, 256> map{};
        map.fill(-1);
        std::array<bool, 256> taken{};
        for (std::size_t i = 0; i < 256; ++i) {
            if (!used[i]) {
                continue;
            }
            auto at = gct_index_.find(palette[i]);
            if (at == gct_index_.end()) {
                return false;
            }
            map[i] = at->second;
            taken[at->second] = true;
        }
        const int bits = table_bits(gct_.size());
        if (transparent) {
            const std::size_t size = std::size_t{1} << bits;
            std::size_t spare = 0;
            while (spare < size && taken[spare]) {
                ++spare;
            }
            if (spare == size) {
                return false;
            }
            f.transparent = static_cast<int>(spare);
        }
        put_descriptor(f.body, change, 0);
        put_indices(f, map, change, std::max(2, bits));
        return true;
    }

    void put_descriptor(std::vector<std::uint8_t>& out, const Change& change, int flags) const
    {
        out.push_back(0x2C);
        put16(out, static_cast<unsigned>(change.x));
        put16(out, static_cast<unsigned>(change.y));
        put16(out, static_cast<unsigned>(change.width));
        put16(out, static_cast<unsigned>(change.height));
        out.push_back(static_cast<std::uint8_t>(flags));
    }

    // The rectangle's pixels through `map` (the unchanged ones transparent
    // when the frame has a transparent colour), as LZW data.
    void put_indices(Frame& f, const std::array<int, 256>& map, const Change& change,
                     int min_code_size)
    {
        indices_.resize(source_.size());
        for (std::size_t i = 0; i < source_.size(); ++i) {
            bool keep = f.transparent < 0 || change.all_changed || change.changed[i] != 0;
            indices_[i] = static_cast<std::uint8_t>(keep ? map[source_[i]] : f.transparent);
        }
        gif_lzw(indices_.data(), indices_.size(), min_code_size, f.body);
    }

    std::FILE* file_ = nullptr;
    VideoStream stream_;
    std::vector<std::uint32_t> canvas_; // the picture a decoder shows after the frames written
    bool first_ = true;
    std::unique_ptr<Frame> pending_;
    std::vector<std::uint8_t> out_; // bytes not yet written

    bool gct_known_ = false;
    std::vector<std::uint32_t> gct_;
    std::unordered_map<std::uint32_t, std::uint8_t> gct_index_;
    std::vector<std::array<std::uint32_t, 256>> seen_; // palettes before the global one
    std::vector<Frame> held_;                          // frames before the global palette

    std::vector<std::uint8_t> source_, indices_; // a rectangle's pixels, reused
};

} // namespace

void gif_lzw(const std::uint8_t* indices, std::size_t count, int min_code_size,
             std::vector<std::uint8_t>& out)
{
    out.push_back(static_cast<std::uint8_t>(min_code_size));
    BlockBits bits(out);
    const unsigned clear = 1u << min_code_size;
    // The strings as (prefix code, next index) keys in an open-addressed table.
    constexpr std::size_t slots = 8192;
    std::vector<std::int32_t> keys(slots, -1);
    std::vector<std::uint16_t> codes(slots);
    unsigned next = clear + 2;
    int width = min_code_size + 1;
    bits.put(clear, width);
    if (count == 0) {
        bits.put(clear + 1, width);
        bits.end();
        return;
    }
    unsigned prefix = indices[0];
    for (std::size_t i = 1; i < count; ++i) {
        const auto key = static_cast<std::int32_t>(prefix << 8 | indices[i]);
        std::size_t h = (static_cast<std::uint32_t>(key) * 2654435761u) >> 19;
        while (keys[h] >= 0 && keys[h] != key) {
            h = (h + 1) & (slots - 1);
        }
        if (keys[h] == key) {
            prefix = codes[h];
            continue;
        }
        bits.put(prefix, width);
        if (next < MAX_CODES) {
            keys[h] = key;
            codes[h] = static_cast<std::uint16_t>(next);
            ++next;
            // The decoder widens its codes one string behind the encoder.
            if (next == (1u << width) + 1 && width < 12) {
                ++width;
            }
        } else {
            bits.put(clear, width);
            std::fill(keys.begin(), keys.end(), -1);
            next = clear + 2;
            width = min_code_size + 1;
        }
        prefix = indices[i];
    }
    bits.put(prefix, width);
    // The decoder adds a string on this last code and may widen before the end code.
    if (next == (1u << width) && width < 12) {
        ++width;
    }
    bits.put(clear + 1, width);
    bits.end();
}

MediaSink* make_gif_sink()
{
    return new GifWriter();
}

} // namespace tandemix::fli
