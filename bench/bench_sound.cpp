// SPDX-License-Identifier: MIT
// Plays a voice through the real SDL2 audio device (SDL's disk driver unless
// SDL_AUDIODRIVER says otherwise) while the program's thread is kept busy the
// way the player keeps it, and measures, per kind of load, side by side (the
// worst of three runs each):
//   - underruns: device buffers that found no frame queued before the end;
//   - the delay from the end of the last sample to voice_status reading 0;
//   - whether the device got exactly the voice's frames, converted as the
//     driver converts them (disk driver only).
//
//   bench_sound [voice.voc]   (default: a generated 3 s voice at 22,222 Hz)
#include "platform/dos/dos.h"
#include "platform/host/boot.h"
#include "platform/host/sdl_audio.h"
#include "platform/machine/clock.h"
#include "platform/machine/memory.h"
#include "platform/sound/sample_converter.h"
#include "platform/sound/sound_card.h"
#include "platform/sound/voc.h"
#include "platform/sound/voice_driver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace tandemix::platform;

namespace {

using Bytes = std::vector<std::uint8_t>;

void spin_ns(std::int64_t ns)
{
    std::int64_t until = host_steady_ns() + ns;
    volatile std::uint32_t sink = 0;
    while (host_steady_ns() < until) {
        for (int i = 0; i < 1000; ++i) {
            sink = sink * 1664525u + 1013904223u;
        }
    }
}

Bytes generated_voice()
{
    const std::uint32_t frames = 3 * 22222;
    Bytes v = {'C', 'r', 'e', 'a', 't', 'i', 'v',  'e', ' ', 'V',  'o',  'i',  'c',
               'e', ' ', 'F', 'i', 'l', 'e', 0x1A, 26,  0,   0x0A, 0x01, 0x29, 0x11};
    std::uint32_t length = frames + 2;
    v.insert(v.end(), {1, static_cast<std::uint8_t>(length & 0xFF),
                       static_cast<std::uint8_t>((length >> 8) & 0xFF),
                       static_cast<std::uint8_t>(length >> 16), 211, 0});
    for (std::uint32_t i = 0; i < frames; ++i) {
        double s = std::sin(2 * 3.14159265358979 * 440.0 * i / 22222.0);
        v.push_back(static_cast<std::uint8_t>(128 + static_cast<int>(std::lround(100 * s))));
    }
    v.push_back(0);
    return v;
}

// The voice's frames as the device gets them: every block decoded and
// converted to the widest format of the voice (16 bits when rates differ).
Bytes decode_all(const Bytes& voice)
{
    MemoryVocInput input(voice);
    VocDecoder scanner(input);
    if (scanner.read_header() != VocHeader::ok) {
        return {};
    }
    VocScan scan = scanner.scan();
    AudioFormat device = scan.widest;
    if (scan.many_rates) {
        device.bits = 16;
    }
    VocDecoder decoder(input);
    SampleConverter converter(device);
    Bytes frames;
    Bytes out;
    if (!scan.any || decoder.read_header() != VocHeader::ok) {
        return out;
    }
    std::vector<VocMarker> markers;
    for (;;) {
        frames.clear();
        VocDecoder::Status s = decoder.decode(1 << 16, frames, markers);
        converter.convert(frames, out);
        if (s == VocDecoder::Status::format_change) {
            decoder.begin_format();
            converter.begin(decoder.format(), out);
        } else if (s != VocDecoder::Status::more) {
            converter.finish(out);
            return out;
        }
    }
}

Registers dos(std::uint8_t function, Registers r)
{
    r.set_ah(function);
    machine().interrupt(0x21, r);
    return r;
}

std::uint16_t open_file(Machine& m, const std::string& path)
{
    static const char key = 0;
    SegOff name = m.static_block(&key, 256);
    std::uint8_t* p = m.memory().at(name.segment, name.offset, 256);
    std::fill(p, p + 256, std::uint8_t{0});
    std::copy_n(path.begin(), std::min<std::size_t>(path.size(), 255), p);
    Registers r;
    r.set_al(0);
    r.ds = name.segment;
    r.dx = name.offset;
    r = dos(0x3D, r);
    if (r.carry()) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    return r.ax;
}

struct Load {
    const char* name;
    std::int64_t dos_busy_ns; // one DOS call that takes this long (timer ticks inside)
    std::int64_t reads;       // 32 KB DOS reads per frame
    std::int64_t decode_ns;   // work without any platform call
    std::int64_t frame_ns;    // the frame period
};

struct Result {
    std::uint64_t underruns = 0;
    double end_delay_ms = 0;  // to the store of 0
    double seen_delay_ms = 0; // to the program's first read of 0
    double longest_gap_ms = 0;
    bool exact = false;
};

Result play_once(const Load& load, const std::string& voice_path, const std::string& scratch,
                 const Bytes& frames, const std::string& disk_file)
{
    std::remove(disk_file.c_str());
    auto m = boot_real_machine();
    std::optional<Machine::Scope> scope(std::in_place, *m);
    static const char status_key = 0;
    SegOff status = m->static_block(&status_key, 2);
    SegOff base = sb_base_port_word();
    m->memory().write16(linear_address(base.segment, base.offset), SB_CARD_PORT);
    if (card_check() != CARD_DIGITAL_SOUND || card_find_interrupt() == 0) {
        std::fprintf(stderr, "no sound card: no audio device\n");
        std::exit(1);
    }
    voice_driver_set_status_word(status);
    if (voice_driver_init(16) != 0) {
        std::fprintf(stderr, "driver error %u\n", voice_driver_error());
        std::exit(1);
    }
    SoundCard* card = m->find<SoundCard>();
    auto* sdl = card != nullptr ? dynamic_cast<SdlAudio*>(&card->host()) : nullptr;
    if (sdl == nullptr) {
        std::fprintf(stderr, "the card has no SDL2 device\n");
        std::exit(1);
    }
    std::uint16_t voice = open_file(*m, voice_path);
    std::uint16_t data = open_file(*m, scratch);
    Registers block;
    block.bx = 2048; // 32 KB for the program's own reads
    std::uint16_t buffer = dos(0x48, block).ax;
    voice_driver_speaker(1);
    if (voice_driver_play_handle(static_cast<std::int16_t>(voice)) != 0) {
        std::fprintf(stderr, "play error %u\n", voice_driver_error());
        std::exit(1);
    }
    auto status_word = [&] {
        return m->memory().read16(linear_address(status.segment, status.offset));
    };
    Result result;
    // Another thread watches the word, the way an interrupt-driven DOS program
    // would see it change between two of its instructions.
    std::atomic<std::int64_t> stored_zero_at{0};
    std::atomic<bool> watching{true};
    auto* word = reinterpret_cast<std::uint16_t*>(m->memory().at(status.segment, status.offset, 2));
    std::thread watcher([&] {
        std::atomic_ref<std::uint16_t> value(*word);
        while (watching.load() && value.load(std::memory_order_acquire) != 0) {
            std::this_thread::yield();
        }
        stored_zero_at = host_steady_ns();
    });
    std::int64_t last_call = host_steady_ns();
    auto platform_call = [&] {
        std::int64_t now = host_steady_ns();
        result.longest_gap_ms =
            std::max(result.longest_gap_ms, static_cast<double>(now - last_call) / 1e6);
        last_call = now;
        m->port_in(0x3DA);
    };
    std::int64_t zero_at = 0;
    std::int64_t next_frame = host_steady_ns();
    while (zero_at == 0) {
        // A frame's DOS work: a slow call with the timer ticking inside it,
        // then ordinary reads.
        if (load.dos_busy_ns > 0) {
            m->enter_dos();
            std::int64_t until = host_steady_ns() + load.dos_busy_ns;
            while (host_steady_ns() < until) {
                spin_ns(1'000'000);
                m->deliver_events(); // the driver's interrupt finds DOS busy
            }
            m->leave_dos();
        }
        for (std::int64_t i = 0; i < load.reads; ++i) {
            Registers r;
            r.bx = data;
            r.cx = 0x8000;
            r.ds = buffer;
            r.dx = 0;
            if (dos(0x3F, r).ax == 0) {
                Registers s;
                s.bx = data;
                dos(0x42, s);
            }
        }
        platform_call();
        spin_ns(load.decode_ns);
        // Wait for the next frame's time, polling as the playback loop does.
        next_frame += load.frame_ns;
        do {
            platform_call();
            if (status_word() == 0) {
                zero_at = host_steady_ns();
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        } while (host_steady_ns() < next_frame);
    }
    watching = false;
    watcher.join();
    result.underruns = sdl->underruns();
    result.end_delay_ms =
        static_cast<double>(stored_zero_at.load() - sdl->last_frame_end_ns()) / 1e6;
    result.seen_delay_ms = static_cast<double>(zero_at - sdl->last_frame_end_ns()) / 1e6;
    voice_driver_terminate();
    scope.reset(); // the run ends before its machine goes
    m.reset();
    std::ifstream in(disk_file, std::ios::binary);
    Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    result.exact = !frames.empty() && std::search(written.begin(), written.end(), frames.begin(),
                                                  frames.end()) != written.end();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    std::string voice_path = "/tmp/tandemix-bench-voice.voc";
    Bytes voice;
    if (argc > 1) {
        voice_path = argv[1];
        std::ifstream in(voice_path, std::ios::binary);
        voice.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        voice = generated_voice();
        std::ofstream(voice_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(voice.data()),
                   static_cast<std::streamsize>(voice.size()));
    }
    std::string disk_file = "/tmp/tandemix-bench-audio.raw";
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", disk_file.c_str(), 0);
    bool disk = std::string(std::getenv("SDL_AUDIODRIVER")) == "disk";
    std::string scratch = "/tmp/tandemix-bench-reads.bin";
    {
        std::ofstream out(scratch, std::ios::binary);
        Bytes junk(4 << 20, 0x5A);
        out.write(reinterpret_cast<const char*>(junk.data()),
                  static_cast<std::streamsize>(junk.size()));
    }
    Bytes frames = decode_all(voice);

    const Load loads[] = {
        {"polling only", 0, 0, 0, 14'000'000},
        {"frames: 2 reads + 8 ms decoding", 0, 2, 8'000'000, 14'000'000},
        {"slow DOS: 40 ms inside DOS + 8 ms decoding", 40'000'000, 2, 8'000'000, 14'000'000},
        {"slow disk: 200 ms inside DOS + 8 ms decoding", 200'000'000, 2, 8'000'000, 14'000'000},
        {"stalls: 150 ms without a platform call", 0, 1, 150'000'000, 14'000'000},
        {"host calls: 400 ms without a platform call", 0, 1, 400'000'000, 14'000'000},
    };
    constexpr int runs = 3; // each load's worst run is reported
    std::printf("voice: %s, %zu bytes of frames; device: SDL %s\n", voice_path.c_str(),
                frames.size(), std::getenv("SDL_AUDIODRIVER"));
    std::printf("%-46s %9s %12s %12s %12s %6s\n", "load", "underruns", "to store 0", "to read 0",
                "longest gap", "exact");
    int failures = 0;
    for (const Load& load : loads) {
        Result r;
        r.exact = true;
        for (int run = 0; run < runs; ++run) {
            Result one = play_once(load, voice_path, scratch, frames, disk_file);
            r.underruns += one.underruns;
            r.end_delay_ms = std::max(r.end_delay_ms, one.end_delay_ms);
            r.seen_delay_ms = std::max(r.seen_delay_ms, one.seen_delay_ms);
            r.longest_gap_ms = std::max(r.longest_gap_ms, one.longest_gap_ms);
            r.exact = r.exact && one.exact;
        }
        std::printf("%-46s %9llu %9.3f ms %9.3f ms %9.1f ms %6s\n", load.name,
                    static_cast<unsigned long long>(r.underruns), r.end_delay_ms, r.seen_delay_ms,
                    r.longest_gap_ms, disk ? (r.exact ? "yes" : "NO") : "-");
        // The store waits for the program's next platform call: a stall
        // without one delays it by design, and is reported, not failed.
        bool stalled = load.decode_ns > 100'000'000;
        failures +=
            (r.underruns != 0 || (!stalled && r.end_delay_ms > 2.0) || (disk && !r.exact)) ? 1 : 0;
    }
    std::printf("goals: no underrun, 0 stored under 2 ms after the last sample; %d load(s) "
                "missed them\n",
                failures);
    return failures == 0 ? 0 : 1;
}
