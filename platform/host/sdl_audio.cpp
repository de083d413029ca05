// SPDX-License-Identifier: MIT
#include "platform/host/sdl_audio.h"
#include "platform/machine/clock.h"

#include "platform/host/quiet_stderr.h"
#include "platform/machine/shutdown.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tandemix::platform {

namespace {

// Doubles from 1, so 0 and 1 both give 1, and stops at 2^30 even for a larger `n`. At 22050 Hz,
// `open` asks for 220 frames and gets 256. The ring's size must be a power of two because `fill`
// and `queue` wrap positions with a mask.
std::uint32_t power_of_two_at_least(std::uint64_t n)
{
    std::uint32_t p = 1;
    while (p < n && p < (1u << 30)) {
        p <<= 1;
    }
    return p;
}

// 0x80 is the zero level of unsigned 8-bit samples, the format `probe` asks for.
void silence_callback(void*, Uint8* stream, int length)
{
    std::memset(stream, 0x80, static_cast<std::size_t>(length));
}

} // namespace

SdlAudio::SdlAudio(Shutdown& shutdown) : shutdown_(shutdown) {}

SdlAudio::~SdlAudio()
{
    // The device goes before the subsystem it belongs to, and its release action, which captures
    // `this`, goes with it.
    close();
    if (sdl_started_) {
        QuietStandardError quiet;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool SdlAudio::start_sdl()
{
    // A failed start leaves the flag false, so the next call tries again.
    if (!sdl_started_) {
        QuietStandardError quiet;
        sdl_started_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    return sdl_started_;
}

bool SdlAudio::probe()
{
    if (!start_sdl()) {
        return false;
    }
    // An open device already answers the question, with no second one opened beside it.
    if (device_ != 0) {
        return true;
    }
    SDL_AudioSpec want{};
    want.freq = 22050;
    want.format = AUDIO_U8;
    want.channels = 1;
    want.samples = 512;
    want.callback = silence_callback;
    QuietStandardError quiet;
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (id == 0) {
        return false;
    }
    SDL_CloseAudioDevice(id);
    return true;
}

bool SdlAudio::open(const AudioFormat& format)
{
    // The old device must be gone before the ring and format change, since its thread reads both
    // without a lock.
    close();
    if (!start_sdl() || format.rate_hz == 0 || format.rate_hz > INT32_MAX) {
        return false;
    }
    format_ = format;
    // About 10 ms a device buffer.
    buffer_frames_ = std::max<std::uint32_t>(256, power_of_two_at_least(format.rate_hz / 100));
    // Two seconds at least: twice what the voice driver keeps queued.
    ring_.assign(
        std::max<std::uint32_t>(1u << 16, power_of_two_at_least(std::uint64_t{format.rate_hz} *
                                                                format.frame_bytes() * 2)),
        0);
    // Both positions count bytes since the open and are never wrapped: their difference is what is
    // queued, and only the index into the ring is masked.
    written_ = 0;
    read_ = 0;
    starved_ = false;
    last_fill_frames_ = 0;
    last_frame_end_ns_ = 0;
    playing_ = false;

    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.rate_hz);
    want.format = format.bits == 16 ? AUDIO_S16LSB : AUDIO_U8;
    want.channels = format.channels;
    // 32768 is the largest power of two that fits SDL's 16-bit field.
    want.samples = static_cast<Uint16>(std::min<std::uint32_t>(buffer_frames_, 32768));
    want.callback = [](void* self, Uint8* stream, int length) { fill(self, stream, length); };
    want.userdata = this;
    SDL_AudioDeviceID id = 0;
    {
        QuietStandardError quiet;
        id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    }
    if (id == 0) {
        return false;
    }
    device_ = id;
    // An early end runs the release actions and then ends the process at
    // once: the output stops here, and the device goes with the process.
    // Closing it would first wait for SDL to play out up to three device
    // buffers, over 100 ms for a voice of a low rate.
    release_id_ = shutdown_.add_release([this] { SDL_PauseAudioDevice(device_, 1); });
    return true;
}

void SdlAudio::close()
{
    if (device_ == 0) {
        return;
    }
    {
        QuietStandardError quiet;
        // SDL lets a running callback finish first, so after this no other thread touches the
        // ring.
        SDL_CloseAudioDevice(device_);
    }
    device_ = 0;
    shutdown_.remove_release(release_id_);
}

void SdlAudio::fill(void* self_pointer, std::uint8_t* stream, int length)
{
    auto& self = *static_cast<SdlAudio*>(self_pointer);
    std::int64_t now = host_steady_ns();
    auto want = static_cast<std::uint64_t>(length);
    // Only this thread moves `read_` while the device is open, so relaxed is enough; the acquire
    // on `written_` makes the bytes `queue` copied visible here.
    std::uint64_t read = self.read_.load(std::memory_order_relaxed);
    std::uint64_t available = self.written_.load(std::memory_order_acquire) - read;
    std::uint64_t n = std::min(want, available);
    std::size_t mask = self.ring_.size() - 1;
    for (std::uint64_t done = 0; done < n;) {
        std::size_t at = static_cast<std::size_t>((read + done) & mask);
        // At most two runs: in a ring of 65536, 100 bytes from 65500 are copied as 36, then 64
        // from the start.
        std::size_t run =
            std::min<std::size_t>(static_cast<std::size_t>(n - done), self.ring_.size() - at);
        std::memcpy(stream + done, self.ring_.data() + at, run);
        done += run;
    }
    std::uint8_t silence = self.format_.bits == 8 ? 0x80 : 0x00;
    // With the speaker off the frames are still consumed, so the voice keeps its timing and is
    // merely unheard.
    if (!self.speaker_.load(std::memory_order_relaxed)) {
        std::memset(stream, silence, static_cast<std::size_t>(n));
    }
    std::memset(stream + n, silence, static_cast<std::size_t>(want - n));
    // Stored after the copy: from here on `queue` may overwrite these bytes.
    self.read_.store(read + n, std::memory_order_release);
    auto frames = static_cast<std::uint32_t>(n / self.format_.frame_bytes());
    if (n < want) {
        self.starved_.store(true, std::memory_order_relaxed);
    }
    self.last_fill_frames_.store(frames, std::memory_order_relaxed);
    self.last_fill_ns_.store(now, std::memory_order_relaxed);
    // A callback that got no frames leaves the end time alone, so it stays that of the last real
    // frame. 256 frames at 22050 Hz end about 11.6 ms after `now`.
    if (frames > 0) {
        self.last_frame_end_ns_.store(
            now + static_cast<std::int64_t>(std::uint64_t{frames} * 1'000'000'000u /
                                            self.format_.rate_hz),
            std::memory_order_relaxed);
    }
}

// Never waits for room: it takes the whole frames that fit and leaves the rest.
void SdlAudio::queue(std::span<const std::uint8_t> frames, std::uint64_t)
{
    if (device_ == 0 || frames.empty()) {
        return;
    }
    // Counted only when more data follows a dry spell, and once however many callbacks ran dry; a
    // voice that simply ends adds nothing.
    if (starved_.exchange(false) && playing_) {
        ++underruns_;
    }
    std::uint64_t written = written_.load(std::memory_order_relaxed);
    std::uint64_t space = ring_.size() - (written - read_.load(std::memory_order_acquire));
    std::size_t n = std::min<std::size_t>(frames.size(), static_cast<std::size_t>(space));
    n -= n % format_.frame_bytes();
    std::size_t mask = ring_.size() - 1;
    for (std::size_t done = 0; done < n;) {
        std::size_t at = static_cast<std::size_t>((written + done) & mask);
        std::size_t run = std::min(n - done, ring_.size() - at);
        std::memcpy(ring_.data() + at, frames.data() + done, run);
        done += run;
    }
    // Publishes the bytes only once they are all in the ring.
    written_.store(written + n, std::memory_order_release);
    // SDL opens a device paused; starting it after the first copy lets the first callback find
    // data.
    if (!playing_) {
        playing_ = true;
        starved_ = false;
        SDL_PauseAudioDevice(device_, 0);
    }
}

std::size_t SdlAudio::queued_frames(std::uint64_t)
{
    if (device_ == 0) {
        return 0;
    }
    std::uint64_t in_ring =
        (written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire)) /
        format_.frame_bytes();
    // Frames of the last device buffer that are still playing.
    std::int64_t elapsed = host_steady_ns() - last_fill_ns_.load(std::memory_order_relaxed);
    std::int64_t last = last_fill_frames_.load(std::memory_order_relaxed);
    std::int64_t still = 0;
    // The limit of one second also keeps the product below within 64 bits. With 256 frames at
    // 22050 Hz and 5 ms gone, 110 have played and 146 remain.
    if (last > 0 && elapsed >= 0 && elapsed < 1'000'000'000) {
        still = std::max<std::int64_t>(
            0, last - elapsed * static_cast<std::int64_t>(format_.rate_hz) / 1'000'000'000);
    }
    return static_cast<std::size_t>(in_ring + static_cast<std::uint64_t>(still));
}

} // namespace tandemix::platform
