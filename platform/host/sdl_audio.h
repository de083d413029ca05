// SPDX-License-Identifier: MIT
// The card's host side on SDL2 audio. The device is opened in exactly the
// driver's format (SDL may not change rate, width or channels); its thread
// only copies frames that the program's thread queued into a ring, and plays
// silence when the ring runs dry.
#pragma once

#include "platform/sound/audio_host.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tandemix::platform {

class Shutdown;

class SdlAudio final : public AudioHost {
public:
    // While the device is open, a release action of `shutdown` silences it
    // at once if the program ends early (the process's end then closes it).
    explicit SdlAudio(Shutdown& shutdown);
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    bool probe() override;
    bool open(const AudioFormat& format) override;
    void close() override;
    bool is_open() const override { return device_ != 0; }
    void queue(std::span<const std::uint8_t> frames, std::uint64_t now_ns) override;
    std::size_t queued_frames(std::uint64_t now_ns) override;
    void set_speaker(bool on) override { speaker_.store(on); }
    std::uint64_t underruns() const override { return underruns_; }

    // Host steady-clock time (ns) at which the last frame taken from the ring
    // finishes playing: the end of the voice once the ring has run dry.
    std::int64_t last_frame_end_ns() const { return last_frame_end_ns_.load(); }
    // Frames per device buffer of the open device.
    std::uint32_t buffer_frames() const { return buffer_frames_; }

private:
    static void fill(void* self, std::uint8_t* stream, int length);
    bool start_sdl();

    Shutdown& shutdown_;
    bool sdl_started_ = false;
    std::uint32_t device_ = 0;
    int release_id_ = 0;
    AudioFormat format_{};
    std::uint32_t buffer_frames_ = 0;
    bool playing_ = false;

    // The ring: written by the program's thread, read by the device thread.
    std::vector<std::uint8_t> ring_;
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> read_{0};
    std::atomic<bool> speaker_{false};
    std::atomic<bool> starved_{false};
    std::atomic<std::int64_t> last_fill_ns_{0};
    std::atomic<std::uint32_t> last_fill_frames_{0};
    std::atomic<std::int64_t> last_frame_end_ns_{0};
    std::uint64_t underruns_ = 0;
};

} // namespace tandemix::platform
