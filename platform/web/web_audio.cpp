// SPDX-License-Identifier: MIT
#include "platform/web/web_audio.h"

#include <algorithm>
#include <emscripten.h>

// The page's half (web_host.js).
EM_JS(int, web_audio_probe, (), { return Module.tandemixHost.audioProbe() ? 1 : 0; });
EM_JS(int, web_audio_open, (unsigned rate_hz, int channels, int bits),
      { return Module.tandemixHost.audioOpen(rate_hz, channels, bits) ? 1 : 0; });
EM_JS(void, web_audio_close, (), { Module.tandemixHost.audioClose(); });
EM_JS(void, web_audio_queue, (const void* bytes, unsigned length),
      { Module.tandemixHost.audioQueue(bytes, length); });
EM_JS(double, web_audio_played, (), { return Module.tandemixHost.audioPlayed(); });
EM_JS(void, web_audio_speaker, (int on), { Module.tandemixHost.audioSpeaker(on != 0); });
EM_JS(double, web_audio_underruns, (), { return Module.tandemixHost.audioUnderruns(); });

namespace tandemix::platform {

WebAudio::~WebAudio()
{
    close();
}

bool WebAudio::probe()
{
    return web_audio_probe() != 0;
}

bool WebAudio::open(const AudioFormat& format)
{
    // Closing first lets a program open again, say at another rate, without leaving the page's
    // earlier sound open. It also means that a refused format or a failed open leaves the host
    // closed.
    close();
    if ((format.bits != 8 && format.bits != 16) || (format.channels != 1 && format.channels != 2)) {
        return false;
    }
    if (web_audio_open(format.rate_hz, format.channels, format.bits) == 0) {
        return false;
    }
    format_ = format;
    // Counted from zero for each open, because queued_frames takes the page's count of played
    // frames away from it.
    frames_queued_ = 0;
    open_ = true;
    return true;
}

void WebAudio::close()
{
    if (open_) {
        web_audio_close();
        open_ = false;
    }
}

void WebAudio::queue(std::span<const std::uint8_t> frames, std::uint64_t)
{
    if (!open_ || frames.empty()) {
        return;
    }
    // Only whole frames go to the page. With a frame of 4 bytes, a span of 10 sends 8 and counts 2
    // frames; the last 2 bytes are dropped, not kept for the next call.
    std::size_t whole = frames.size() - frames.size() % format_.frame_bytes();
    web_audio_queue(frames.data(), static_cast<unsigned>(whole));
    frames_queued_ += whole / format_.frame_bytes();
}

std::size_t WebAudio::queued_frames(std::uint64_t)
{
    if (!open_) {
        return 0;
    }
    // A negative report becomes 0 before the cast, since converting a negative double to an
    // unsigned type is undefined.
    auto played = static_cast<std::uint64_t>(std::max(0.0, web_audio_played()));
    // The smaller of the two is taken away, so the unsigned result cannot wrap: 100 queued and 120
    // played gives 0.
    return static_cast<std::size_t>(frames_queued_ - std::min(frames_queued_, played));
}

void WebAudio::set_speaker(bool on)
{
    web_audio_speaker(on ? 1 : 0);
}

std::uint64_t WebAudio::underruns() const
{
    return static_cast<std::uint64_t>(web_audio_underruns());
}

} // namespace tandemix::platform
