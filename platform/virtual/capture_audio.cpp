// SPDX-License-Identifier: MIT
#include "platform/virtual/capture_audio.h"

namespace tandemix::platform {

// Playback is computed from the times callers pass in: frame 0 plays at base_ns_, and the time
// passed since then tells how many frames have played. Opening starts a new session, the first
// frames queued set its base, and a refill after the queue ran dry moves the base on. Closed
// sessions stay recorded.
bool CaptureAudio::open(const AudioFormat& format)
{
    if (!present_ || refuse_open_) {
        refuse_open_ = false;
        return false;
    }
    sessions_.push_back(Session{format, {}, 0});
    open_ = true;
    started_ = false;
    return true;
}

void CaptureAudio::close()
{
    open_ = false;
}

std::uint64_t CaptureAudio::frames_queued() const
{
    const Session& s = sessions_.back();
    return s.bytes.size() / s.format.frame_bytes();
}

std::uint64_t CaptureAudio::frame_time_ns(std::uint64_t frame) const
{
    // Rounded up, so that at the returned time queued_frames counts every earlier frame as played:
    // 3 frames at 44,100 Hz give 68,028 ns.
    const AudioFormat& f = sessions_.back().format;
    return base_ns_ + (frame * 1'000'000'000u + f.rate_hz - 1) / f.rate_hz;
}

void CaptureAudio::queue(std::span<const std::uint8_t> frames, std::uint64_t now_ns)
{
    if (!open_ || frames.empty()) {
        return;
    }
    Session& s = sessions_.back();
    if (!started_) {
        started_ = true;
        base_ns_ = now_ns;
        s.first_frame_ns = now_ns;
    } else if (queued_frames(now_ns) == 0 && end_ns() < now_ns) {
        // The device ran dry and played silence: the new frames start now.
        ++underruns_;
        // Puts the next frame index at now_ns: with 800 frames at 8,000 Hz recorded and a refill
        // at 250 ms, the base becomes 150 ms.
        const AudioFormat& f = s.format;
        base_ns_ = now_ns - (frames_queued() * 1'000'000'000u + f.rate_hz - 1) / f.rate_hz;
    }
    s.bytes.insert(s.bytes.end(), frames.begin(), frames.end());
}

std::size_t CaptureAudio::queued_frames(std::uint64_t now_ns)
{
    if (!open_ || !started_) {
        return open_ ? static_cast<std::size_t>(frames_queued()) : 0;
    }
    const AudioFormat& f = sessions_.back().format;
    std::uint64_t elapsed = now_ns > base_ns_ ? now_ns - base_ns_ : 0;
    // Rounded down, so a partly played frame still counts as queued.
    std::uint64_t played = elapsed * f.rate_hz / 1'000'000'000u;
    std::uint64_t total = frames_queued();
    return static_cast<std::size_t>(played >= total ? 0 : total - played);
}

std::uint64_t CaptureAudio::end_ns() const
{
    if (sessions_.empty()) {
        return 0;
    }
    return frame_time_ns(frames_queued());
}

std::vector<std::uint8_t> CaptureAudio::all_bytes() const
{
    std::vector<std::uint8_t> all;
    for (const Session& s : sessions_) {
        all.insert(all.end(), s.bytes.begin(), s.bytes.end());
    }
    return all;
}

} // namespace tandemix::platform
