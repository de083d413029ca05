// SPDX-License-Identifier: MIT
// An audio device for tests: it records every frame given to it and plays
// them out at the virtual clock's rate, one frame every 1/rate seconds from
// the moment the first frames arrive.
#pragma once

#include "platform/sound/audio_host.h"

#include <cstdint>
#include <vector>

namespace tandemix::platform {

class CaptureAudio final : public AudioHost {
public:
    // One open of the device: its format and every byte queued while open.
    struct Session {
        AudioFormat format;
        std::vector<std::uint8_t> bytes;
        std::uint64_t first_frame_ns = 0; // when its first frame started playing
    };

    // `device_present` false: a host with no device; probe and open fail.
    explicit CaptureAudio(bool device_present = true) : present_(device_present) {}

    bool probe() override { return present_; }
    bool open(const AudioFormat& format) override;
    void close() override;
    bool is_open() const override { return open_; }
    void queue(std::span<const std::uint8_t> frames, std::uint64_t now_ns) override;
    std::size_t queued_frames(std::uint64_t now_ns) override;
    void set_speaker(bool on) override { speaker_ = on; }
    std::uint64_t underruns() const override { return underruns_; }

    // Test view.
    const std::vector<Session>& sessions() const { return sessions_; }
    // Every byte given, over all sessions (for voices of one format).
    std::vector<std::uint8_t> all_bytes() const;
    bool speaker() const { return speaker_; }
    // When the last frame queued in the open session finishes playing.
    std::uint64_t end_ns() const;
    // Makes the next open fail (a format the host refuses).
    void refuse_next_open() { refuse_open_ = true; }

private:
    std::uint64_t frames_queued() const;
    std::uint64_t frame_time_ns(std::uint64_t frame) const;

    bool present_;
    bool open_ = false;
    bool refuse_open_ = false;
    bool speaker_ = false;
    bool started_ = false;
    std::uint64_t base_ns_ = 0; // when frame 0 of the session plays (moved on by underruns)
    std::uint64_t underruns_ = 0;
    std::vector<Session> sessions_;
};

} // namespace tandemix::platform
