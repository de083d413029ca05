// SPDX-License-Identifier: MIT
// The card's host side in a browser: Web Audio. Each open makes an
// AudioContext at the voice's own rate (the browser converts to its device's)
// with an AudioWorklet node that plays the frames handed to it, and silence
// when they run out. The worklet runs on the browser's audio thread, so the
// sound goes on while the program's thread is busy, as on the desktop; the
// driver keeps about a second queued ahead of it.
//
// The frames go to the worklet as they are queued (converted to floats on the
// page's side); how many it has played is its last report, moved on by the
// context's clock since then.
#pragma once

#include "platform/sound/audio_host.h"

#include <cstdint>

namespace tandemix::platform {

class WebAudio final : public AudioHost {
public:
    WebAudio() = default;
    ~WebAudio() override;
    WebAudio(const WebAudio&) = delete;
    WebAudio& operator=(const WebAudio&) = delete;

    bool probe() override;
    bool open(const AudioFormat& format) override;
    void close() override;
    bool is_open() const override { return open_; }
    void queue(std::span<const std::uint8_t> frames, std::uint64_t now_ns) override;
    std::size_t queued_frames(std::uint64_t now_ns) override;
    void set_speaker(bool on) override;
    std::uint64_t underruns() const override;

private:
    bool open_ = false;
    AudioFormat format_{};
    std::uint64_t frames_queued_ = 0;
};

} // namespace tandemix::platform
