// SPDX-License-Identifier: MIT
// Frames of any voice format turned into the one format the host device was
// opened in, so that a voice whose blocks change rate, width or channels
// plays on one device without a reopen.
//
// The input is a sequence of runs, each in one format. A run in the device's
// rate that starts on a device frame is converted frame for frame: 8-bit
// samples widen exactly (x - 80h) * 256, mono is doubled into both channels,
// and a run already in the device format is copied unchanged. Any other run
// is resampled by a windowed-sinc filter; when the device's rate is higher
// (the driver opens it at the highest rate the voice needs) the filter passes
// what the run holds unchanged to within 16-bit rounding up to 90% of its
// half rate, and gives back its frames exactly where output and input
// instants meet. Narrowing (16 to 8 bits, stereo to mono, a lower rate)
// rounds, mixes and filters; the driver avoids it by its choice of format.
//
// Time is kept across runs: each run lasts exactly its frames at its own rate
// on the device, and the fraction of a device frame by which its last output
// passes its end carries into the next run, so a voice of many runs keeps its
// length within one device frame. Where two runs meet the filter reaches
// across: the frames on the other side, interpolated at the instants this
// run's rate would have had there, continue the signal, so a tone that goes
// on through a change of format goes on without a step. The voice's first
// and last frames hold outward. The last outputs of a resampled run
// therefore wait for the first frames of the next.
#pragma once

#include "platform/sound/audio_host.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tandemix::platform {

class SampleConverter {
public:
    explicit SampleConverter(const AudioFormat& device);

    const AudioFormat& device() const { return device_; }

    // Starts a run in `format` after the current one; device frames that
    // become complete go to `out`.
    void begin(const AudioFormat& format, std::vector<std::uint8_t>& out);
    // Converts whole frames of the current run's format; appends to `out` the
    // device frames that are complete. A resampled run holds back the few
    // frames whose filter needs input still to come.
    void convert(std::span<const std::uint8_t> frames, std::vector<std::uint8_t>& out);
    // Ends the voice: every remaining device frame goes to `out`.
    void finish(std::vector<std::uint8_t>& out);

    // The device frame, counted from the first, at which frame `frame` of the
    // current run starts to play (the first device frame at or after it).
    std::uint64_t device_frame(std::uint64_t frame) const;
    // Device frames given to `out` so far.
    std::uint64_t frames_out() const { return frames_out_; }

private:
    // Frames beyond one edge of a run, each made once. One depends on this run
    // and the run beside it; the earlier of the two is complete by then, the
    // later may still grow. `made` holds the later one's frames when the frame
    // was made (good while they stay the same), or a mark for a frame not made
    // yet or one that read only the later run's first EDGE_FRAMES (good for
    // as long as the run lasts).
    struct Beyond {
        std::vector<float> values; // in the device's channels
        std::vector<std::uint64_t> made;
    };

    struct Run {
        AudioFormat format{};
        bool direct = true;       // at the device's rate, on its frames
        std::uint64_t start = 0;  // its first device frame
        std::uint64_t frames = 0; // input frames so far
        std::uint64_t offset = 0; // output k sits at (k * rate + offset) / device rate
        std::uint64_t next_output = 0;
        double cutoff = 0; // cycles per input frame
        double reach = 0;  // input frames the filter reaches each side
        // Frames as floats on the 16-bit scale in the device's channels: the
        // resampled run's from `kept_from` on, and every run's first and
        // last EDGE_FRAMES for its neighbours.
        std::vector<float> kept;
        std::uint64_t kept_from = 0;
        std::vector<float> head;
        std::vector<float> tail;
        std::uint64_t tail_from = 0;
        // The frames its filter reaches before its first (frame -1 - n at n)
        // and past its last (frame `frames` + n), interpolated from the run
        // beside it, each worked out once.
        Beyond before;
        Beyond after;
    };

    // `over`: how far the last output of the run before lies past its end, in
    // 1 / (over_rate_hz x device rate) seconds.
    void start_run(const AudioFormat& format, std::uint64_t start, std::uint64_t over,
                   std::uint64_t over_rate_hz);
    std::uint64_t outputs(const Run& run, std::uint64_t frames) const;
    // One output of a resampled run; `before` and `after` are the runs on
    // either side (null: the voice's edge, which holds).
    void resample(Run& run, const Run* before, const Run* after, bool to_end,
                  std::vector<std::uint8_t>& out);
    void sample(Run& run, const Run* before, const Run* after, std::int64_t frame, float* to) const;
    void edge_frame(const Run& run, std::int64_t frame, float* to) const;
    // The signal of `run`, a neighbour of `beside`, at `position` (in its
    // frames), band-limited to `cutoff`. Returns the furthest frame read of
    // the run after the other (`beside` when `beside_before` is false, else
    // `run`), or -1 for none.
    std::int64_t interpolate(const Run& run, double position, double cutoff, const Run& beside,
                             bool beside_before, float* to) const;
    // Linear between the frames around `position`; `next` is the run that
    // follows `run`, or null.
    void linear(const Run& run, double position, const Run* next, float* to) const;
    // Ends the previous run's outputs, with the current run as its neighbour
    // as far as it goes, and lets the current run's frames out after them.
    void flush_previous(std::vector<std::uint8_t>& out);
    std::uint64_t frames_needed_after(const Run& run) const;
    void emit(std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& out);

    AudioFormat device_;
    bool started_ = false;
    std::uint64_t frames_out_ = 0;
    Run run_;
    Run previous_;
    bool has_previous_ = false;
    bool previous_pending_ = false;  // its last outputs wait for this run's frames
    std::vector<std::uint8_t> held_; // this run's device frames, after those
};

} // namespace tandemix::platform
