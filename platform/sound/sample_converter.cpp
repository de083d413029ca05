// SPDX-License-Identifier: MIT
#include "platform/sound/sample_converter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tandemix::platform {

namespace {

// The filter: sinc(u) under a Kaiser window over ZERO_CROSSINGS zero crossings
// each side, u in half periods of the cutoff, tabled at TABLE_STEPS points per
// unit and read with linear interpolation.
constexpr int ZERO_CROSSINGS = 32;
constexpr int TABLE_STEPS = 512;
constexpr double KAISER_BETA = 10.0;
constexpr double PI = 3.14159265358979323846;
// Frames each run keeps of its start and its end for the runs beside it.
constexpr std::uint64_t EDGE_FRAMES = 4096;
// Frames a resampled run keeps behind what its filter still reaches, dropped
// in bulk.
constexpr std::uint64_t DROP_FRAMES = 4096;

// Sums the power series of the modified Bessel function I0, whose k-th term is ((x/2)^k / k!)
// squared; each term comes from the one before by the factor (x / 2k)^2. For the largest argument
// used here, 10, terms shrink from k = 6 on and are far below double precision by k = 39.
double bessel_i0(double x)
{
    double sum = 1;
    double term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

using FilterTable = std::array<float, ZERO_CROSSINGS * TABLE_STEPS + 2>;

// Built once, on first use, and shared by all converters. It holds only u >= 0, as the filter is
// symmetric. The last point at 32 * 512 = 16384 is 0, and filter_at reads up to it when it
// interpolates from point 16383.
const FilterTable& filter_table()
{
    static const FilterTable table = [] {
        FilterTable t{};
        double norm = bessel_i0(KAISER_BETA);
        for (int i = 0; i <= ZERO_CROSSINGS * TABLE_STEPS; ++i) {
            // Exactly 0 at every zero crossing, so that an output that falls on
            // an input frame gives that frame back unchanged.
            if (i % TABLE_STEPS == 0) {
                t[static_cast<std::size_t>(i)] = i == 0 ? 1.0f : 0.0f;
                continue;
            }
            double u = static_cast<double>(i) / TABLE_STEPS;
            double r = u / ZERO_CROSSINGS;
            double window = bessel_i0(KAISER_BETA * std::sqrt(1 - r * r)) / norm;
            t[static_cast<std::size_t>(i)] =
                static_cast<float>(std::sin(PI * u) / (PI * u) * window);
        }
        return t;
    }();
    return table;
}

// Takes u in half periods of the cutoff, either sign. For u = -1.5 the table position is 768, a
// point itself; between points the two neighbours are blended. From 32 outward the result is
// exactly 0, which callers use to skip a frame.
float filter_at(double u)
{
    double at = std::abs(u) * TABLE_STEPS;
    if (at >= ZERO_CROSSINGS * TABLE_STEPS) {
        return 0;
    }
    auto i = static_cast<std::size_t>(at);
    auto frac = static_cast<float>(at - static_cast<double>(i));
    const FilterTable& t = filter_table();
    return t[i] + (t[i + 1] - t[i]) * frac;
}

// The first sample of frame `n` of `block` (frames of `channels` floats).
// Frame counts are 64-bit and size_t may be 32 (wasm32): `n` is checked
// against the block, which memory holds, before it becomes an index.
const float* frame_in(const std::vector<float>& block, std::uint64_t n, unsigned channels)
{
    if ((n + 1) * channels > block.size()) {
        std::fprintf(stderr, "tandemix: a sound frame outside those the converter keeps\n");
        std::abort();
    }
    return block.data() + static_cast<std::size_t>(n) * channels;
}

// One sample on the 16-bit scale.
int sample_at(const std::uint8_t* p, std::uint8_t bits)
{
    // Unsigned bytes centre on 80h, so 81h gives 256, 00h gives -32768 and FFh gives 32512. The
    // 16-bit branch joins two bytes, so it needs neither alignment nor a little-endian host.
    if (bits == 8) {
        return (p[0] - 0x80) * 256;
    }
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

void put_sample(int value, std::uint8_t bits, std::vector<std::uint8_t>& out)
{
    if (bits == 8) {
        // Adding 128 rounds to the nearest 8-bit step. 32767 would give 128, one past the top, so
        // the clamp is needed even for input within range; the result 127 is stored as FFh.
        int narrowed = std::clamp((value + 128) >> 8, -128, 127);
        out.push_back(static_cast<std::uint8_t>(narrowed + 0x80));
        return;
    }
    // The filter can overshoot full scale near steep edges; without the clamp such a value would
    // wrap to the opposite sign.
    auto word = static_cast<std::uint16_t>(std::clamp(value, -32768, 32767));
    out.push_back(static_cast<std::uint8_t>(word & 0xFF));
    out.push_back(static_cast<std::uint8_t>(word >> 8));
}

// Marks of a frame beyond a run's edge: not made yet, or good for as long as
// the run lasts (any other mark: the growing run's frames when it was made).
constexpr std::uint64_t UNMADE = UINT64_MAX;
constexpr std::uint64_t SETTLED = UINT64_MAX - 1;

// Frame `n` of `side` into `to`, made by `make` (which returns the furthest
// frame of `growing` it read) unless it is still good.
template <typename Side, typename Growing, typename Make>
void made_once(Side& side, std::size_t n, const Growing& growing, unsigned channels, float* to,
               Make make)
{
    if (n >= side.made.size()) {
        side.made.resize(n + 1, UNMADE);
        side.values.resize((n + 1) * channels);
    }
    float* value = &side.values[n * channels];
    std::uint64_t& made = side.made[n];
    if (made != SETTLED && made != growing.frames) {
        std::int64_t furthest = make(value);
        // The growing run's first EDGE_FRAMES are kept as they are; whatever
        // reads further (or is clamped to its last) changes as it grows.
        auto head_frames = static_cast<std::int64_t>(growing.head.size() / channels);
        made = furthest < head_frames ? SETTLED : growing.frames;
    }
    std::copy_n(value, channels, to);
}

} // namespace

SampleConverter::SampleConverter(const AudioFormat& device) : device_(device) {}

// Counts the outputs k whose position (k * rate + offset) / device rate lies before input frame
// `frames`, which is a division rounded up. At 22050 Hz into 44100 Hz with offset 0, 3 frames give
// (132300 + 22049) / 22050 = 6. The run's rate must not be 0 unless the run is direct.
std::uint64_t SampleConverter::outputs(const Run& run, std::uint64_t frames) const
{
    if (run.direct) {
        return frames;
    }
    std::uint64_t end = frames * device_.rate_hz;
    // A run can be so short that it ends before the next device frame. It then has no output, and
    // the early return keeps the unsigned subtraction below from wrapping.
    if (end <= run.offset) {
        return 0;
    }
    return (end - run.offset + run.format.rate_hz - 1) / run.format.rate_hz;
}

std::uint64_t SampleConverter::device_frame(std::uint64_t frame) const
{
    // The outputs that lie before `frame` are also the index of the first one at or after it.
    // Outputs still waiting are counted too, so the answer doesn't depend on what has been given
    // out.
    return started_ ? run_.start + outputs(run_, frame) : 0;
}

void SampleConverter::start_run(const AudioFormat& format, std::uint64_t start, std::uint64_t over,
                                std::uint64_t over_rate_hz)
{
    run_ = Run{};
    run_.format = format;
    run_.start = start;
    if (over_rate_hz != 0) {
        // Rescales the overshoot to this run's rate, rounded to nearest. One frame at 8000 Hz on
        // an 11025 Hz device has 2 outputs and an overshoot of 2 * 8000 - 11025 = 4975; a
        // following 11025 Hz run gets offset 6856, so its first output sits about 0.62 frames in
        // and it is not direct.
        run_.offset = (over * format.rate_hz + over_rate_hz / 2) / over_rate_hz;
    }
    // A run at the device's rate whose frames fall between device frames is
    // resampled too (a fraction of a frame later), so that time stays exact
    // and nothing steps where it starts.
    run_.direct = format.rate_hz == device_.rate_hz && run_.offset == 0;
    // When the rate goes down, the cutoff follows the device's half rate so that higher tones
    // don't alias, and the filter widens to match. 44100 Hz into 22050 Hz gives cutoff 0.25 and a
    // reach of 64 frames; at equal or rising rates it is 0.5 and 32.
    run_.cutoff = 0.5 * std::min(1.0, static_cast<double>(device_.rate_hz) / format.rate_hz);
    run_.reach = ZERO_CROSSINGS / (2 * run_.cutoff);
}

void SampleConverter::begin(const AudioFormat& format, std::vector<std::uint8_t>& out)
{
    if (!started_) {
        started_ = true;
        start_run(format, 0, 0, 0);
        return;
    }
    // Only one earlier run is kept, so its waiting outputs must go out before the current run
    // takes its place, even if the current run is still too short for the filter or empty.
    if (previous_pending_) {
        flush_previous(out);
    }
    Run& old = run_;
    std::uint64_t count = outputs(old, old.frames);
    std::uint64_t over = 0;
    std::uint64_t over_rate = 0;
    if (old.direct) {
        emit(held_, out);
    } else {
        // No `after` is passed, as the new run has no frames yet: outputs whose filter passes the
        // end stay undone and are counted as pending below.
        resample(old, has_previous_ ? &previous_ : nullptr, nullptr, false, out);
        // What the run's last output overshoots its end by, in 1 / (its rate x
        // the device rate) seconds.
        over = count * old.format.rate_hz + old.offset - old.frames * device_.rate_hz;
        over_rate = old.format.rate_hz;
    }
    // A direct run needs no frames from its successor, so it leaves nothing to wait for.
    previous_pending_ = !old.direct && old.next_output < count;
    // `count` includes the pending outputs, so the new run's start is already final although they
    // have not been written.
    std::uint64_t start = old.start + count;
    previous_ = std::move(run_);
    has_previous_ = true;
    start_run(format, start, over, over_rate);
}

void SampleConverter::convert(std::span<const std::uint8_t> frames, std::vector<std::uint8_t>& out)
{
    if (!started_ || frames.empty()) {
        return;
    }
    Run& run = run_;
    const std::size_t frame_bytes = run.format.frame_bytes();
    const std::size_t width = run.format.bits / 8u;
    // Bytes after the last whole frame are ignored, not carried over to the next call.
    const std::size_t count = frames.size() / frame_bytes;
    const unsigned channels = device_.channels;
    bool same = run.format == device_;
    for (std::size_t f = 0; f < count; ++f) {
        const std::uint8_t* p = frames.data() + f * frame_bytes;
        int left = sample_at(p, run.format.bits);
        int right = run.format.channels == 2 ? sample_at(p + width, run.format.bits) : left;
        std::array<float, 2> value{static_cast<float>(left), static_cast<float>(right)};
        if (channels == 1) {
            value[0] = static_cast<float>(left + right) / 2;
        }
        // Head and tail are kept for direct runs too, since a resampled neighbour on either side
        // may need to read them.
        if (run.frames + f < EDGE_FRAMES) {
            run.head.insert(run.head.end(), value.begin(), value.begin() + channels);
        }
        run.tail.insert(run.tail.end(), value.begin(), value.begin() + channels);
        if (!run.direct) {
            // Resampled frames stay as floats, so rounding happens once, at the output.
            run.kept.insert(run.kept.end(), value.begin(), value.begin() + channels);
        } else if (!same) {
            if (channels == 2) {
                put_sample(left, device_.bits, held_);
                put_sample(right, device_.bits, held_);
            } else {
                // Floor of the mean, so that equal channels come through as they are.
                put_sample((left + right) >> 1, device_.bits, held_);
            }
        }
    }
    if (run.direct && same) {
        held_.insert(held_.end(), frames.begin(),
                     frames.begin() + static_cast<std::ptrdiff_t>(count * frame_bytes));
    }
    run.frames += count;
    // Trimmed only once it passes twice the edge, back to EDGE_FRAMES, so that the erase, which
    // moves what remains, doesn't run on every call. The tail thus holds between 4096 and 8192
    // frames of a long run and all of a shorter one.
    if (run.tail.size() > 2 * EDGE_FRAMES * channels) {
        std::size_t drop = run.tail.size() / channels - EDGE_FRAMES;
        run.tail.erase(run.tail.begin(),
                       run.tail.begin() + static_cast<std::ptrdiff_t>(drop * channels));
    }
    run.tail_from = run.frames - run.tail.size() / channels;

    // Must follow the updates of `frames`, head and tail above, as the flush reads this run
    // through them.
    if (previous_pending_ && run.frames >= frames_needed_after(previous_)) {
        flush_previous(out);
    }
    // While the earlier outputs wait, this run's data gathers in held_ or `kept`; letting it out
    // now would put it ahead of them.
    if (previous_pending_) {
        return;
    }
    if (run.direct) {
        emit(held_, out);
    } else {
        resample(run, has_previous_ ? &previous_ : nullptr, nullptr, false, out);
    }
}

// With no run to follow, the last frame holds outward and the filter can complete every output.
// Waiting outputs of the previous run go first, whatever the current run has reached.
void SampleConverter::finish(std::vector<std::uint8_t>& out)
{
    if (!started_) {
        return;
    }
    if (previous_pending_) {
        flush_previous(out);
    }
    if (run_.direct) {
        emit(held_, out);
    } else {
        resample(run_, has_previous_ ? &previous_ : nullptr, nullptr, true, out);
    }
}

// Tells how many frames of the current run the pending outputs of `run` need. With 11025 Hz before
// 22050 Hz on a 44100 Hz device: (32 + 1) * 2 = 66 frames for the outputs' filter, 64 for the
// interpolating filter, plus 2, so 132. The cap is EDGE_FRAMES because the head, which the flush
// reads, keeps no more.
std::uint64_t SampleConverter::frames_needed_after(const Run& run) const
{
    // The filter of the run's last output reaches `reach` of its frames past
    // its end; in this run's frames, and the reach of the filter that
    // interpolates them.
    double rate = run_.format.rate_hz;
    double cutoff = 0.5 * std::min(1.0, run.format.rate_hz / rate);
    double reach = (run.reach + 1) * rate / run.format.rate_hz + ZERO_CROSSINGS / (2 * cutoff);
    return std::min<std::uint64_t>(EDGE_FRAMES, static_cast<std::uint64_t>(std::ceil(reach)) + 2);
}

void SampleConverter::flush_previous(std::vector<std::uint8_t>& out)
{
    std::vector<std::uint8_t> tail;
    // resample counts these frames in frames_out_ itself, so they are appended directly; passing
    // them through emit would count them twice.
    resample(previous_, nullptr, &run_, true, tail);
    out.insert(out.end(), tail.begin(), tail.end());
    previous_pending_ = false;
    // A resampled current run has nothing in held_; the caller resamples it right after the flush.
    if (run_.direct) {
        emit(held_, out);
    }
}

void SampleConverter::emit(std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& out)
{
    frames_out_ += bytes.size() / device_.frame_bytes();
    out.insert(out.end(), bytes.begin(), bytes.end());
    bytes.clear();
}

void SampleConverter::edge_frame(const Run& run, std::int64_t frame, float* to) const
{
    const unsigned channels = device_.channels;
    auto j = static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(frame, 0, static_cast<std::int64_t>(run.frames) - 1));
    std::uint64_t head_frames = run.head.size() / channels;
    const float* s = nullptr;
    if (j >= run.tail_from) {
        s = frame_in(run.tail, j - run.tail_from, channels);
    } else if (j < head_frames) {
        s = frame_in(run.head, j, channels);
    } else if (j - head_frames < run.tail_from - j) {
        s = frame_in(run.head, head_frames - 1, channels); // beyond what is kept: the nearest
    } else {
        s = &run.tail[0];
    }
    std::copy_n(s, channels, to);
}

void SampleConverter::linear(const Run& run, double position, const Run* next, float* to) const
{
    double whole = std::floor(position);
    auto t = static_cast<float>(position - whole);
    auto i = static_cast<std::int64_t>(whole);
    std::array<float, 2> p0{};
    std::array<float, 2> p1{};
    edge_frame(run, i, p0.data());
    // One frame past the end is the next run's first, which starts then.
    if (next != nullptr && next->frames > 0 && i + 1 >= static_cast<std::int64_t>(run.frames)) {
        edge_frame(*next, 0, p1.data());
    } else {
        edge_frame(run, i + 1, p1.data());
    }
    for (unsigned c = 0; c < device_.channels; ++c) {
        to[c] = p0[c] + (p1[c] - p0[c]) * t;
    }
}

std::int64_t SampleConverter::interpolate(const Run& run, double position, double cutoff,
                                          const Run& beside, bool beside_before, float* to) const
{
    // The same filter over the neighbour's own frames; past its far edge it
    // holds, and on the side of the run that asks, that run's own frames
    // (linearly interpolated) continue it.
    const unsigned channels = device_.channels;
    double whole = std::floor(position);
    double frac = position - whole;
    auto i = static_cast<std::int64_t>(whole);
    const auto reach = static_cast<std::int64_t>(std::ceil(ZERO_CROSSINGS / (2 * cutoff)));
    const auto frames = static_cast<std::int64_t>(run.frames);
    const double scale = static_cast<double>(beside.format.rate_hz) / run.format.rate_hz;
    std::array<float, 2> sum{};
    std::array<float, 2> s{};
    float weights = 0;
    std::int64_t furthest = -1;
    for (std::int64_t j = i - reach + 1; j <= i + reach; ++j) {
        float w = filter_at((static_cast<double>(j - i) - frac) * 2 * cutoff);
        if (w == 0) {
            continue;
        }
        if (beside_before && j < 0) {
            linear(beside, static_cast<double>(beside.frames) + static_cast<double>(j) * scale,
                   &run, s.data());
            furthest = std::max<std::int64_t>(furthest, 0); // it may read run's first
        } else if (!beside_before && j >= frames) {
            double at = static_cast<double>(j - frames) * scale;
            linear(beside, at, nullptr, s.data());
            furthest = std::max(furthest, static_cast<std::int64_t>(std::floor(at)) + 1);
        } else {
            edge_frame(run, j, s.data());
            if (beside_before) {
                furthest = std::max(furthest, j);
            }
        }
        for (unsigned c = 0; c < channels; ++c) {
            sum[c] += w * s[c];
        }
        weights += w;
    }
    for (unsigned c = 0; c < channels; ++c) {
        to[c] = sum[c] / weights;
    }
    return furthest;
}

void SampleConverter::sample(Run& run, const Run* before, const Run* after, std::int64_t frame,
                             float* to) const
{
    const unsigned channels = device_.channels;
    auto frames = static_cast<std::int64_t>(run.frames);
    if (frame >= 0 && frame < frames) {
        std::copy_n(frame_in(run.kept, static_cast<std::uint64_t>(frame) - run.kept_from, channels),
                    channels, to);
        return;
    }
    // The frame this run's rate would have there, from the run beside it.
    double rate = run.format.rate_hz;
    // Every output near the edge reaches the same frames beyond it, each as
    // dear as an output of the run beside: they are made once.
    if (frame < 0 && before != nullptr && before->frames > 0) {
        made_once(
            run.before, static_cast<std::size_t>(-1 - frame), run, channels, to, [&](float* value) {
                return interpolate(*before,
                                   static_cast<double>(before->frames) +
                                       static_cast<double>(frame) * before->format.rate_hz / rate,
                                   0.5 * std::min(1.0, rate / before->format.rate_hz), run, false,
                                   value);
            });
        return;
    }
    if (frame >= frames && after != nullptr && after->frames > 0) {
        made_once(run.after, static_cast<std::size_t>(frame - frames), *after, channels, to,
                  [&](float* value) {
                      return interpolate(
                          *after,
                          static_cast<double>(frame - frames) * after->format.rate_hz / rate,
                          0.5 * std::min(1.0, rate / after->format.rate_hz), run, true, value);
                  });
        return;
    }
    std::int64_t held = frame < 0 ? 0 : frames - 1;
    std::copy_n(frame_in(run.kept, static_cast<std::uint64_t>(held) - run.kept_from, channels),
                channels, to);
}

// Continues from next_output, so it can be called after each batch of input. Unless `to_end` is
// set it stops at the first output whose filter passes the last frame received.
void SampleConverter::resample(Run& run, const Run* before, const Run* after, bool to_end,
                               std::vector<std::uint8_t>& out)
{
    if (run.frames == 0) {
        return;
    }
    const std::uint64_t a = run.format.rate_hz;
    const std::uint64_t b = device_.rate_hz;
    const unsigned channels = device_.channels;
    const auto reach = static_cast<std::int64_t>(std::ceil(run.reach));
    const auto last = static_cast<std::int64_t>(run.frames - 1);
    const std::uint64_t count = outputs(run, run.frames);
    std::array<float, 2> sum{};
    std::array<float, 2> s{};
    while (run.next_output < count) {
        // Integer arithmetic keeps the position exact however long the run is. At 11025 Hz into
        // 44100 Hz, output 5 is at 55125 / 44100: whole 1, fraction 0.25.
        std::uint64_t position = run.next_output * a + run.offset;
        auto whole = static_cast<std::int64_t>(position / b);
        double frac = static_cast<double>(position % b) / static_cast<double>(b);
        if (!to_end && whole + reach > last) {
            break; // the filter needs frames still to come
        }
        sum = {};
        float weights = 0;
        for (std::int64_t j = whole - reach + 1; j <= whole + reach; ++j) {
            float w = filter_at((static_cast<double>(j - whole) - frac) * 2 * run.cutoff);
            if (w == 0) {
                continue;
            }
            sample(run, before, after, j, s.data());
            for (unsigned c = 0; c < channels; ++c) {
                sum[c] += w * s[c];
            }
            weights += w;
        }
        for (unsigned c = 0; c < channels; ++c) {
            put_sample(static_cast<int>(std::lround(sum[c] / weights)), device_.bits, out);
        }
        ++run.next_output;
        ++frames_out_;
    }
    // Drop the frames that no later output reaches.
    std::uint64_t position = run.next_output * a + run.offset;
    auto first_needed = static_cast<std::int64_t>(position / b) - reach + 1;
    // Waits until at least DROP_FRAMES can go, as each erase moves all the frames that remain.
    if (first_needed > 0 &&
        static_cast<std::uint64_t>(first_needed) >= run.kept_from + DROP_FRAMES) {
        std::uint64_t drop = std::min<std::uint64_t>(
            static_cast<std::uint64_t>(first_needed) - run.kept_from, run.kept.size() / channels);
        // The last frame stays: the run's end holds it.
        drop = std::min<std::uint64_t>(drop, run.kept.size() / channels - 1);
        run.kept.erase(run.kept.begin(),
                       run.kept.begin() + static_cast<std::ptrdiff_t>(drop * channels));
        // Must grow by exactly what was erased, since sample subtracts it to find a frame in
        // `kept`.
        run.kept_from += drop;
    }
}

} // namespace tandemix::platform
