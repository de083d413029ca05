// SPDX-License-Identifier: MIT
// The FLC writer's chunks, each the shortest of its form:
//
//   COLOR_256  one packet per stretch of changed entries (an unchanged entry
//              costs 3 bytes to include, a new packet 2): u16 packets, then
//              per packet u8 skip, u8 count (0 = 256), count x (r, g, b).
//   BYTE_RUN   per row a shortest line record (u8 packet count, at most 255
//              written; readers go by the width), found by dynamic
//              programming: cost[i] = the fewest bytes for the row's first i
//              pixels = min(cost[j] + 2, a run of j..i-1 of one value, at most
//              127; cost[j] + i - j + 1, a literal, at most 128). cost never
//              falls as i grows, so the best run starts as far left as it may;
//              the best literal is i + 1 + the least cost[j] - j of the 128
//              starts before i, a sliding-window minimum.
//   DELTA_FLC  u16 rows with packets; before each, one word per up to 16,384
//              unchanged rows (C000h | -n); then the packet count and packets
//              (u8 skip, s8 n: n > 0 literal words, n < 0 one word -n times).
//              A row's shortest packets come from dynamic programming over
//              byte positions: E[i] = the fewest bytes that leave pixels 0..i-1
//              right and stop at i; A[j] = the fewest that start a packet at j
//              = 2 + the least E[e] over the e from which pixels e..j-1 are
//              unchanged and j - e <= 255 (the skip byte); E[i] = the least of
//              A[j] + i - j over literals of 1 to 127 words ending at i and
//              A[j] + 2 over runs of 1 to 128 equal words ending at i. The row
//              ends at the least E[e] after which nothing changes. Each of the
//              three minima is over a window whose ends only move right, kept
//              in a monotone queue, so a row costs a few steps per pixel.
//              Packets may start at odd positions: that is how an odd row's
//              last pixel is reached, so the last-pixel word is never written
//              (ffmpeg does not show it on rows of odd width).
#include "anim_flc/flc.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace tandemix::flc {

namespace {

constexpr std::uint32_t INF = 1u << 30;
constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    out[at] = static_cast<std::uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void push16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void push32(std::vector<std::uint8_t>& out, std::uint64_t v)
{
    push16(out, static_cast<std::uint32_t>(v & 0xFFFF));
    push16(out, static_cast<std::uint32_t>((v >> 16) & 0xFFFF));
}

// Starts a chunk of `kind`; end_chunk fills in its size and pads it to even.
std::size_t begin_chunk(std::vector<std::uint8_t>& out, std::uint16_t kind)
{
    const std::size_t at = out.size();
    push32(out, 0);
    push16(out, kind);
    return at;
}

void end_chunk(std::vector<std::uint8_t>& out, std::size_t at)
{
    if ((out.size() - at) % 2 != 0) {
        out.push_back(0);
    }
    const std::size_t size = out.size() - at;
    put16(out, at, static_cast<std::uint32_t>(size & 0xFFFF));
    put16(out, at + 2, static_cast<std::uint32_t>(size >> 16));
}

// A sliding-window minimum over keys pushed in increasing index order.
class WindowMin {
public:
    void push(std::size_t index, std::uint32_t key)
    {
        while (!q_.empty() && q_.back().second >= key) {
            q_.pop_back();
        }
        q_.emplace_back(index, key);
    }
    // Drops the indices below `low`; the least key left and its index, or EMPTY.
    std::pair<std::size_t, std::uint32_t> least(std::size_t low)
    {
        while (!q_.empty() && q_.front().first < low) {
            q_.pop_front();
        }
        return q_.empty() ? std::pair<std::size_t, std::uint32_t>{0, EMPTY} : q_.front();
    }
    void clear() { q_.clear(); }

private:
    std::deque<std::pair<std::size_t, std::uint32_t>> q_;
};

bool color_chunk(std::vector<std::uint8_t>& out, const std::uint8_t* previous,
                 const std::uint8_t* palette)
{
    const std::size_t at = begin_chunk(out, COLOR_256);
    const std::size_t count_at = out.size();
    push16(out, 0);
    std::uint32_t packets = 0;
    std::size_t entry = 0;
    std::size_t last = 0; // the entry after the last packet
    while (entry < 256) {
        if (previous != nullptr && std::memcmp(previous + 3 * entry, palette + 3 * entry, 3) == 0) {
            ++entry;
            continue;
        }
        std::size_t end = entry + 1;
        while (end < 256 && (previous == nullptr ||
                             std::memcmp(previous + 3 * end, palette + 3 * end, 3) != 0)) {
            ++end;
        }
        out.push_back(static_cast<std::uint8_t>(entry - last));
        out.push_back(static_cast<std::uint8_t>((end - entry) & 0xFF));
        out.insert(out.end(), palette + 3 * entry, palette + 3 * end);
        ++packets;
        last = end;
        entry = end;
    }
    if (packets == 0) {
        out.resize(at);
        return false;
    }
    put16(out, count_at, packets);
    end_chunk(out, at);
    return true;
}

void byte_run_row(std::vector<std::uint8_t>& out, const std::uint8_t* px, std::size_t width,
                  std::vector<std::uint32_t>& cost, std::vector<std::uint32_t>& from,
                  std::vector<std::uint8_t>& run)
{
    cost.assign(width + 1, 0);
    from.assign(width + 1, 0);
    run.assign(width + 1, 0);
    WindowMin literal;
    std::size_t stretch = 0; // the start of the equal stretch ending at i - 1
    literal.push(0, 0 + INF);
    for (std::size_t i = 1; i <= width; ++i) {
        if (i >= 2 && px[i - 1] != px[i - 2]) {
            stretch = i - 1;
        }
        const std::size_t j = std::max(stretch, i > 127 ? i - 127 : std::size_t{0});
        std::uint32_t best = cost[j] + 2;
        std::size_t best_from = j;
        bool best_run = true;
        const auto [lj, lkey] = literal.least(i > 128 ? i - 128 : 0);
        const std::uint64_t lit = std::uint64_t{lkey} - INF + i + 1;
        if (lit < best) {
            best = static_cast<std::uint32_t>(lit);
            best_from = lj;
            best_run = false;
        }
        cost[i] = best;
        from[i] = static_cast<std::uint32_t>(best_from);
        run[i] = best_run ? 1u : 0u;
        literal.push(i, static_cast<std::uint32_t>(cost[i] + INF - i));
    }
    std::vector<std::pair<std::size_t, std::size_t>> packets; // (start, end), back to front
    for (std::size_t i = width; i > 0; i = from[i]) {
        packets.emplace_back(from[i], i);
    }
    out.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(packets.size(), 255)));
    for (auto p = packets.rbegin(); p != packets.rend(); ++p) {
        const std::size_t n = p->second - p->first;
        if (run[p->second] != 0) {
            out.push_back(static_cast<std::uint8_t>(n));
            out.push_back(px[p->first]);
        } else {
            out.push_back(static_cast<std::uint8_t>(256 - n));
            out.insert(out.end(), px + p->first, px + p->second);
        }
    }
}

// The shortest DELTA_FLC packets of one changed row (see the top of the file),
// appended as the packet count word and the packets.
struct RowSolver {
    std::vector<std::uint32_t> e, a, e_from, a_from;
    std::vector<std::uint8_t> e_run;
    std::vector<std::size_t> unchanged_from; // L[i]: pixels L[i]..i-1 are unchanged
    WindowMin skip, literal[2], run[2];

    // False when no packets reach the row's changes: a changed pixel that
    // only an odd number of changed pixels before it leads to (a row of odd
    // width changed throughout, a row of 1 pixel).
    bool solve(std::vector<std::uint8_t>& out, const std::uint8_t* old, const std::uint8_t* px,
               std::size_t width)
    {
        e.assign(width + 1, INF);
        a.assign(width + 1, INF);
        e_from.assign(width + 1, 0);
        a_from.assign(width + 1, 0);
        e_run.assign(width + 1, 0);
        unchanged_from.assign(width + 1, 0);
        for (std::size_t i = 1; i <= width; ++i) {
            unchanged_from[i] = old[i - 1] != px[i - 1] ? i : unchanged_from[i - 1];
        }
        skip.clear();
        std::size_t run_start[2] = {0, 1}; // per parity: the first j of the equal-word chain
        for (int k = 0; k < 2; ++k) {
            literal[k].clear();
            run[k].clear();
        }
        e[0] = 0;
        for (std::size_t i = 0; i <= width; ++i) {
            const std::size_t k = i % 2;
            if (i >= 2) {
                const std::size_t j = i - 2; // the word j, j + 1 ends at i
                if (j >= 2 && (px[j] != px[j - 2] || px[j + 1] != px[j - 1])) {
                    run_start[k] = j;
                }
                if (a[j] < INF) {
                    literal[k].push(j, a[j] + INF - static_cast<std::uint32_t>(j));
                    run[k].push(j, a[j]);
                }
                const auto [lj, lkey] = literal[k].least(i >= 254 ? i - 254 : 0);
                if (lkey != EMPTY) {
                    const std::uint64_t lit = std::uint64_t{lkey} - INF + i;
                    if (lit < e[i]) {
                        e[i] = static_cast<std::uint32_t>(lit);
                        e_from[i] = static_cast<std::uint32_t>(lj);
                        e_run[i] = 0;
                    }
                }
                const auto [rj, rkey] =
                    run[k].least(std::max(run_start[k], i >= 256 ? i - 256 : 0));
                if (rkey != EMPTY && rkey + 2 < e[i]) {
                    e[i] = rkey + 2;
                    e_from[i] = static_cast<std::uint32_t>(rj);
                    e_run[i] = 1;
                }
            }
            if (i + 2 <= width) {
                if (e[i] < INF) {
                    skip.push(i, e[i]);
                }
                const auto [se, skey] =
                    skip.least(std::max(unchanged_from[i], i >= 255 ? i - 255 : 0));
                if (skey != EMPTY) {
                    a[i] = skey + 2;
                    a_from[i] = static_cast<std::uint32_t>(se);
                }
            }
        }
        std::size_t end = width;
        for (std::size_t i = unchanged_from[width]; i <= width; ++i) {
            if (e[i] < e[end]) {
                end = i;
            }
        }
        if (e[end] >= INF) {
            return false;
        }
        struct Packet {
            std::size_t skip, start, end;
            bool run;
        };
        std::vector<Packet> packets;
        for (std::size_t i = end; i > 0 && e[i] > 0;) {
            const std::size_t j = e_from[i];
            packets.push_back({j - a_from[j], j, i, e_run[i] != 0});
            i = a_from[j];
        }
        push16(out, static_cast<std::uint32_t>(packets.size()));
        for (auto p = packets.rbegin(); p != packets.rend(); ++p) {
            const std::size_t words = (p->end - p->start) / 2;
            out.push_back(static_cast<std::uint8_t>(p->skip));
            if (p->run) {
                out.push_back(static_cast<std::uint8_t>(256 - words));
                out.push_back(px[p->start]);
                out.push_back(px[p->start + 1]);
            } else {
                out.push_back(static_cast<std::uint8_t>(words));
                out.insert(out.end(), px + p->start, px + p->end);
            }
        }
        return true;
    }
};

// False, with nothing appended, when nothing changed or a row cannot be
// reached (see RowSolver::solve).
bool delta_flc_chunk(std::vector<std::uint8_t>& out, const std::uint8_t* old,
                     const std::uint8_t* px, std::size_t width, std::size_t height)
{
    const std::size_t at = begin_chunk(out, DELTA_FLC);
    const std::size_t count_at = out.size();
    push16(out, 0);
    std::uint32_t rows = 0;
    std::size_t skipped = 0;
    RowSolver solver;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* o = old + y * width;
        const std::uint8_t* p = px + y * width;
        if (std::memcmp(o, p, width) == 0) {
            ++skipped;
            continue;
        }
        while (skipped > 0) {
            const std::size_t n = std::min<std::size_t>(skipped, 0x4000);
            push16(out, static_cast<std::uint32_t>(0x10000 - n));
            skipped -= n;
        }
        if (!solver.solve(out, o, p, width)) {
            out.resize(at);
            return false;
        }
        ++rows;
    }
    if (rows == 0) {
        out.resize(at);
        return false;
    }
    put16(out, count_at, rows);
    end_chunk(out, at);
    return true;
}

} // namespace

std::vector<std::uint8_t> encode_frame(const std::uint8_t* previous_pixels,
                                       const std::uint8_t* previous_palette,
                                       const std::uint8_t* pixels, const std::uint8_t* palette,
                                       std::uint16_t width, std::uint16_t height)
{
    std::vector<std::uint8_t> out(FRAME_HEADER_BYTES, 0);
    std::uint32_t chunks = 0;
    const bool first = previous_pixels == nullptr || previous_palette == nullptr;
    chunks += color_chunk(out, first ? nullptr : previous_palette, palette) ? 1u : 0u;
    const auto byte_run = [&](std::vector<std::uint8_t>& to) {
        const std::size_t at = begin_chunk(to, BYTE_RUN);
        std::vector<std::uint32_t> cost, from;
        std::vector<std::uint8_t> run;
        for (std::size_t y = 0; y < height; ++y) {
            byte_run_row(to, pixels + y * width, width, cost, from, run);
        }
        end_chunk(to, at);
    };
    if (first) {
        byte_run(out);
        ++chunks;
    } else if (std::memcmp(previous_pixels, pixels, std::size_t{width} * height) != 0) {
        // The shorter of the changes and the whole image; the whole image
        // where the changes cannot be written as words.
        std::vector<std::uint8_t> delta, whole;
        const bool has_delta = delta_flc_chunk(delta, previous_pixels, pixels, width, height);
        byte_run(whole);
        const std::vector<std::uint8_t>& best =
            has_delta && delta.size() <= whole.size() ? delta : whole;
        out.insert(out.end(), best.begin(), best.end());
        ++chunks;
    }
    put16(out, 0, static_cast<std::uint32_t>(out.size() & 0xFFFF));
    put16(out, 2, static_cast<std::uint32_t>(out.size() >> 16));
    put16(out, 4, FRAME_MAGIC);
    put16(out, 6, chunks);
    return out;
}

namespace {

std::vector<std::uint8_t> header_bytes(const Writer& writer, bool finished)
{
    std::vector<std::uint8_t> h;
    push32(h, writer.size);
    push16(h, FLC_MAGIC);
    push16(h, writer.frames);
    push16(h, writer.width);
    push16(h, writer.height);
    push16(h, 8u);
    push16(h, finished ? 3u : 0u);
    push32(h, writer.speed_ms);
    h.resize(80, 0);
    push32(h, writer.frames > 0 ? HEADER_BYTES : 0u);
    push32(h, writer.frame2);
    h.resize(HEADER_BYTES, 0);
    return h;
}

bool put(Writer& writer, const std::vector<std::uint8_t>& bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), writer.out) == bytes.size();
}

} // namespace

Writer::~Writer()
{
    if (out != nullptr) {
        std::fclose(out);
    }
}

Result create(const std::string& path, Writer& writer, std::uint16_t width, std::uint16_t height,
              std::uint32_t speed_ms, bool exclusive)
{
    if (writer.out != nullptr || width == 0 || height == 0 || width > MAX_SIDE ||
        height > MAX_SIDE) {
        return Result::BAD_SIZE;
    }
    writer.out = std::fopen(path.c_str(), exclusive ? "wbx" : "wb");
    if (writer.out == nullptr) {
        return Result::CANT_CREATE;
    }
    writer.width = width;
    writer.height = height;
    writer.speed_ms = speed_ms;
    writer.frames = 0;
    writer.size = HEADER_BYTES;
    writer.frame2 = 0;
    return put(writer, header_bytes(writer, false)) ? Result::OK : Result::SHORT_WRITE;
}

Result write_frame(Writer& writer, const std::uint8_t* pixels, const std::uint8_t* palette)
{
    if (writer.out == nullptr) {
        return Result::BAD_SIZE;
    }
    const bool first = writer.frames == 0;
    std::vector<std::uint8_t> frame = encode_frame(first ? nullptr : writer.last_pixels.data(),
                                                   first ? nullptr : writer.last_palette.data(),
                                                   pixels, palette, writer.width, writer.height);
    if (writer.size + frame.size() > writer.limit) {
        writer.refused_size = writer.size + frame.size();
        return Result::FILE_LIMIT;
    }
    if (!put(writer, frame)) {
        return Result::SHORT_WRITE;
    }
    const std::size_t count = std::size_t{writer.width} * writer.height;
    if (first) {
        writer.first_pixels.assign(pixels, pixels + count);
        std::copy_n(palette, 768, writer.first_palette.begin());
    } else if (writer.frames == 1) {
        writer.frame2 = writer.size;
    }
    writer.last_pixels.assign(pixels, pixels + count);
    std::copy_n(palette, 768, writer.last_palette.begin());
    writer.size += frame.size();
    ++writer.frames;
    return Result::OK;
}

Result finish(Writer& writer)
{
    if (writer.out == nullptr) {
        return Result::BAD_SIZE;
    }
    Result result = Result::OK;
    if (writer.frames == 0) {
        result = Result::BAD_SIZE;
    } else {
        // The ring frame: frame 2 of a one-frame file is the ring frame itself.
        if (writer.frames == 1) {
            writer.frame2 = writer.size;
        }
        std::vector<std::uint8_t> ring = encode_frame(
            writer.last_pixels.data(), writer.last_palette.data(), writer.first_pixels.data(),
            writer.first_palette.data(), writer.width, writer.height);
        if (writer.size + ring.size() > writer.limit) {
            writer.refused_size = writer.size + ring.size();
            result = Result::FILE_LIMIT;
        } else if (!put(writer, ring)) {
            result = Result::SHORT_WRITE;
        } else {
            writer.size += ring.size();
            if (std::fseek(writer.out, 0, SEEK_SET) != 0 ||
                !put(writer, header_bytes(writer, true))) {
                result = Result::SHORT_WRITE;
            }
        }
    }
    if (std::fclose(writer.out) != 0 && result == Result::OK) {
        result = Result::SHORT_WRITE;
    }
    writer.out = nullptr;
    return result;
}

} // namespace tandemix::flc
