// SPDX-License-Identifier: MIT
#include "media/gif_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace tandemix::fli {

namespace {

constexpr int MAX_CODES = 4096;               // LZW codes are at most 12 bits
constexpr std::int64_t LONGEST_DELAY = 65535; // a frame's delay field, in hundredths
// Frames written before the global palette is chosen are held in memory
// (encoded, so as big as the file they begin); past this the palette is
// chosen from what was seen.
constexpr std::size_t HELD_FRAMES = 64;
constexpr std::size_t HELD_BYTES = std::size_t{4} << 20;

// The strings of an LZW table, open addressed in twice as many slots as
// there are codes: each slot one word, the string's (prefix code, next
// index) key above its code, 0 for none (no string has code 0). The table
// (32 KiB) stays in the first level cache, and a string found is one load.
struct LzwStrings {
    static constexpr std::size_t SLOTS = 8192;
    static std::size_t slot_of(std::uint32_t key) { return (key * 2654435761u) >> 19; }
    void clear() { slots.fill(0); }
    std::array<std::uint32_t, SLOTS> slots{};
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
    // The picture shown becomes this one: outside the rectangle its colours
    // are this one's already.
    bool find_change(const std::uint8_t* pixels, const std::array<std::uint32_t, 256>& palette,
                     Change& change)
    {
        const int w = stream_.width, h = stream_.height;
        const auto width = static_cast<std::size_t>(w);
        if (first_) {
            for (std::size_t i = 0; i < canvas_.size(); ++i) {
                canvas_[i] = palette[pixels[i]];
            }
            change = Change{0, 0, w, h, {}, true};
            return true;
        }
        // One pass: each pixel's colour against the picture shown, which
        // takes it, and whether it changed.
        differs_.resize(canvas_.size());
        int x0 = w, x1 = -1, y0 = h, y1 = -1;
        for (int y = 0; y < h; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * width;
            std::uint32_t* shown = canvas_.data() + row;
            std::uint8_t* differs = differs_.data() + row;
            const std::uint8_t* from = pixels + row;
            unsigned any = 0;
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint32_t c = palette[from[x]];
                const unsigned d = c != shown[x] ? 1 : 0;
                shown[x] = c;
                differs[x] = static_cast<std::uint8_t>(d);
                any |= d;
            }
            if (any == 0) {
                continue;
            }
            int first = 0, last = w - 1;
            while (differs[first] == 0) {
                ++first;
            }
            while (differs[last] == 0) {
                --last;
            }
            x0 = std::min(x0, first);
            x1 = std::max(x1, last);
            y0 = std::min(y0, y);
            y1 = y;
        }
        if (x1 < 0) {
            return false;
        }
        change.x = x0;
        change.y = y0;
        change.width = x1 - x0 + 1;
        change.height = y1 - y0 + 1;
        const auto cw = static_cast<std::size_t>(change.width);
        change.changed.resize(cw * static_cast<std::size_t>(change.height));
        std::size_t count = 0;
        for (int y = 0; y < change.height; ++y) {
            const std::uint8_t* from = differs_.data() + static_cast<std::size_t>(y0 + y) * width +
                                       static_cast<std::size_t>(x0);
            std::uint8_t* to = change.changed.data() + static_cast<std::size_t>(y) * cw;
            std::memcpy(to, from, cw);
            std::uint32_t row = 0;
            for (std::size_t x = 0; x < cw; ++x) {
                row += from[x];
            }
            count += row;
        }
        change.all_changed = count == change.changed.size();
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
            lzw_.encode(&clear, 1, 2, out_);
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
        const std::uint8_t* source = source_.data();
        if (change.all_changed) {
            for (std::size_t i = 0; i < count; ++i) {
                used_all[source[i]] = true;
            }
            used_changed = used_all;
        } else {
            const std::uint8_t* changed = change.changed.data();
            for (std::size_t i = 0; i < count; ++i) {
                used_all[source[i]] = true;
                used_changed[source[i]] = used_changed[source[i]] || changed[i] != 0;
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
        // A way stops as soon as it comes to the smallest one's size.
        auto limit = [&] { return have ? best.body.size() : SIZE_MAX; };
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
                if (global_variant(palette, used, transparent, change, limit(), f)) {
                    global_bits = table_bits(gct_.size());
                    consider(std::move(f));
                }
            }
            Frame f;
            if (local_variant(palette, used, transparent, change, global_bits, limit(), f)) {
                consider(std::move(f));
            }
        }
        return best;
    }

    // The rectangle in local colours: those `used` (told apart by colour),
    // and a transparent one after them for the unchanged pixels; false when
    // there is no room for that one, or when the table would take no fewer
    // bits than the global palette's (`global_bits`; 9 for none), whose
    // codes then come to the same without the table, or when it comes to
    // `limit` bytes.
    bool local_variant(const std::array<std::uint32_t, 256>& palette,
                       const std::array<bool, 256>& used, bool transparent, const Change& change,
                       int global_bits, std::size_t limit, Frame& f)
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
        return put_indices(f, map, change, std::max(2, bits), limit);
    }

    // The rectangle in the global palette's colours; false when it lacks
    // one that is used, has no index to spare for transparency, or comes to
    // `limit` bytes.
    bool global_variant(const std::array<std::uint32_t, 256>& palette,
                        const std::array<bool, 256>& used, bool transparent, const Change& change,
                        std::size_t limit, Frame& f)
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
        return put_indices(f, map, change, std::max(2, bits), limit);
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
    // when the frame has a transparent colour), as LZW data; false when the
    // frame would come to `limit` bytes.
    bool put_indices(Frame& f, const std::array<int, 256>& map, const Change& change,
                     int min_code_size, std::size_t limit)
    {
        const std::size_t count = source_.size();
        indices_.resize(count);
        std::array<std::uint8_t, 256> through{};
        for (std::size_t i = 0; i < 256; ++i) {
            through[i] = static_cast<std::uint8_t>(map[i]);
        }
        const std::uint8_t* source = source_.data();
        std::uint8_t* to = indices_.data();
        if (f.transparent < 0 || change.all_changed) {
            for (std::size_t i = 0; i < count; ++i) {
                to[i] = through[source[i]];
            }
        } else {
            const auto clear = static_cast<std::uint8_t>(f.transparent);
            const std::uint8_t* changed = change.changed.data();
            for (std::size_t i = 0; i < count; ++i) {
                to[i] = changed[i] != 0 ? through[source[i]] : clear;
            }
        }
        return lzw_.encode(indices_.data(), count, min_code_size, f.body, limit);
    }

    std::FILE* file_ = nullptr;
    VideoStream stream_;
    std::vector<std::uint32_t> canvas_; // the picture a decoder shows after the frames written
    std::vector<std::uint8_t> differs_; // 1 where a picture's colour differs from the canvas
    bool first_ = true;
    std::unique_ptr<Frame> pending_;
    std::vector<std::uint8_t> out_; // bytes not yet written

    bool gct_known_ = false;
    std::vector<std::uint32_t> gct_;
    std::unordered_map<std::uint32_t, std::uint8_t> gct_index_;
    std::vector<std::array<std::uint32_t, 256>> seen_; // palettes before the global one
    std::vector<Frame> held_;                          // frames before the global palette

    std::vector<std::uint8_t> source_, indices_; // a rectangle's pixels, reused
    GifLzw lzw_;
};

} // namespace

struct GifLzw::Tables {
    LzwStrings strings;
    std::vector<std::uint8_t> packed; // the codes before they are cut into sub-blocks
};

GifLzw::GifLzw() : t_(std::make_unique<Tables>()) {}
GifLzw::~GifLzw() = default;

bool GifLzw::encode(const std::uint8_t* indices, std::size_t count, int min_code_size,
                    std::vector<std::uint8_t>& out, std::size_t limit)
{
    LzwStrings& strings = t_->strings;
    std::vector<std::uint8_t>& packed = t_->packed;
    // At most a code for each index and a clear code for each table filled,
    // 12 bits each, and the bit buffer's last word.
    packed.resize((count + count / 256 + 4) * 3 / 2 + 16);
    std::uint8_t* const first = packed.data();
    std::uint8_t* to = first;
    // The data comes to at least its bytes and one count for each 255 of
    // them after the code size byte and before the terminator: past `stop`
    // bytes it reaches the limit.
    std::size_t stop = SIZE_MAX;
    if (limit != SIZE_MAX) {
        const std::size_t room = limit - std::min(limit, out.size() + 2);
        stop = room - room / 256;
        while (stop > 0 && (stop - 1) + (stop - 1) / 255 >= room) {
            --stop;
        }
        while (stop + stop / 255 < room) {
            ++stop;
        }
    }
    std::uint64_t bits = 0;
    int held = 0;
    bool over = false;
    auto put = [&](unsigned code, int width) {
        bits |= std::uint64_t{code} << held;
        held += width;
        if (held >= 32) {
            for (int i = 0; i < 4; ++i) {
                to[i] = static_cast<std::uint8_t>(bits >> (8 * i));
            }
            to += 4;
            bits >>= 32;
            held -= 32;
            over = static_cast<std::size_t>(to - first) >= stop;
        }
    };
    const unsigned clear = 1u << min_code_size;
    unsigned next = clear + 2;
    int width = min_code_size + 1;
    std::uint32_t* const slots = strings.slots.data();
    strings.clear();
    put(clear, width);
    if (count > 0) {
        unsigned prefix = indices[0];
        for (std::size_t i = 1; i < count; ++i) {
            const std::uint8_t index = indices[i];
            const std::uint32_t key = prefix << 8 | index;
            std::size_t slot = LzwStrings::slot_of(key);
            std::uint32_t entry = slots[slot];
            while (entry != 0 && entry >> 12 != key) {
                slot = (slot + 1) & (LzwStrings::SLOTS - 1);
                entry = slots[slot];
            }
            if (entry != 0) {
                prefix = entry & 0xFFF;
                continue;
            }
            put(prefix, width);
            if (over) {
                return false;
            }
            if (next < MAX_CODES) {
                slots[slot] = key << 12 | next;
                ++next;
                // The decoder widens its codes one string behind the encoder.
                if (next == (1u << width) + 1 && width < 12) {
                    ++width;
                }
            } else {
                put(clear, width);
                strings.clear();
                next = clear + 2;
                width = min_code_size + 1;
            }
            prefix = index;
        }
        put(prefix, width);
        // The decoder adds a string on this last code and may widen before the end code.
        if (next == (1u << width) && width < 12) {
            ++width;
        }
    }
    put(clear + 1, width);
    for (; held > 0; held -= 8, bits >>= 8) {
        *to++ = static_cast<std::uint8_t>(bits);
    }
    // The code size, sub-blocks of at most 255 bytes, and the terminator.
    const auto total = static_cast<std::size_t>(to - first);
    const std::size_t size = 2 + total + (total + 254) / 255;
    if (out.size() + size >= limit) {
        return false;
    }
    std::size_t at = out.size();
    out.resize(at + size);
    out[at++] = static_cast<std::uint8_t>(min_code_size);
    for (std::size_t done = 0; done < total;) {
        const std::size_t n = std::min<std::size_t>(255, total - done);
        out[at++] = static_cast<std::uint8_t>(n);
        std::memcpy(out.data() + at, first + done, n);
        at += n;
        done += n;
    }
    out[at] = 0;
    return true;
}

void gif_lzw(const std::uint8_t* indices, std::size_t count, int min_code_size,
             std::vector<std::uint8_t>& out)
{
    GifLzw().encode(indices, count, min_code_size, out);
}

MediaSink* make_gif_sink()
{
    return new GifWriter();
}

namespace {

class KindSink final : public MediaSink {
public:
    explicit KindSink(std::function<MediaSink*(MediaFailure&)> other) : other_(std::move(other)) {}

    MediaFailure open(const std::string& path, MediaKind kind, const VideoStream* video,
                      const AudioStream* audio) override
    {
        inner_.reset(kind == MediaKind::gif ? make_gif_sink() : other_(problem_));
        if (!inner_) {
            return problem_;
        }
        return inner_->open(path, kind, video, audio);
    }
    std::string codecs() const override { return inner_ ? inner_->codecs() : ""; }
    int audio_rate() const override { return inner_ ? inner_->audio_rate() : 0; }
    MediaFailure picture_rgb(const std::uint8_t* rgb, std::int64_t pts,
                             std::int64_t duration) override
    {
        return inner_ ? inner_->picture_rgb(rgb, pts, duration) : problem_;
    }
    MediaFailure picture_indexed(const std::uint8_t* pixels, const std::uint32_t* colours,
                                 std::int64_t pts, std::int64_t duration) override
    {
        return inner_ ? inner_->picture_indexed(pixels, colours, pts, duration) : problem_;
    }
    MediaFailure sound(const void* samples, std::size_t frames) override
    {
        return inner_ ? inner_->sound(samples, frames) : problem_;
    }
    MediaFailure finish() override { return inner_ ? inner_->finish() : problem_; }

private:
    std::function<MediaSink*(MediaFailure&)> other_;
    std::unique_ptr<MediaSink> inner_;
    MediaFailure problem_;
};

} // namespace

MediaSink* make_kind_sink(std::function<MediaSink*(MediaFailure& problem)> other)
{
    return new KindSink(std::move(other));
}

} // namespace tandemix::fli
