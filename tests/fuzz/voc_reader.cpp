// SPDX-License-Identifier: MIT
#include "tests/fuzz/voc_reader.h"

#include "platform/machine/machine.h"
#include "platform/sound/sound_card.h"
#include "platform/sound/voc.h"
#include "platform/sound/voice_driver.h"
#include "platform/virtual/capture_audio.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace tandemix::fuzz {

namespace {

using namespace platform;

// Aborting makes libFuzzer keep the input. Unlike assert, this also works in builds that define
// NDEBUG.
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "voc_reader: %s\n", what);
        std::abort();
    }
}

bool sane(const AudioFormat& f)
{
    return f.rate_hz >= VOC_MIN_RATE_HZ && f.rate_hz <= VOC_MAX_RATE_HZ &&
           (f.channels == 1 || f.channels == 2) && (f.bits == 8 || f.bits == 16);
}

// A file whose header is refused ends here without a fault; whatever follows a good header must
// keep to the checks below.
void through_decoder(const std::uint8_t* data, std::size_t size)
{
    MemoryVocInput input({data, size});
    VocDecoder decoder(input);
    if (decoder.read_header() != VocHeader::ok) {
        return;
    }
    constexpr std::size_t step_frames = 1024;
    std::vector<std::uint8_t> out;
    std::vector<VocMarker> markers;
    // The fixed number of steps bounds the work, since a VOC file can repeat blocks without end:
    // 256 steps of 1,024 frames ask for 262,144 frames at most.
    for (int step = 0; step < 256; ++step) {
        // Both vectors are emptied because the checks below measure this step's output alone.
        out.clear();
        markers.clear();
        VocDecoder::Status status = decoder.decode(step_frames, out, markers);
        if (decoder.has_format()) {
            std::size_t frame = decoder.format().frame_bytes();
            check(out.size() % frame == 0, "a partial frame");
            check(out.size() / frame <= step_frames + 4, "more frames than asked for");
        } else {
            check(out.empty(), "frames before a format");
        }
        for (const VocMarker& m : markers) {
            // Markers are held against the decoder's running total, not this step's count.
            // Equality is allowed: a marker may stand right after the last frame.
            check(m.frame <= decoder.frames(), "a marker past the frames given");
        }
        if (status == VocDecoder::Status::format_change) {
            // The announced format is checked before begin_format takes it on; the loop then goes
            // on as after `more`.
            check(sane(decoder.next_format()), "an impossible format");
            decoder.begin_format();
        } else if (status != VocDecoder::Status::more) {
            return;
        }
    }
}

void through_driver(const std::uint8_t* data, std::size_t size, const std::string& file)
{
    {
        // The inner block closes the stream, so the bytes are in the file before the driver's side
        // opens it by name.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // A machine of its own for each input, gone with it: all that the input
    // allocates is given back before the next, so that libFuzzer never
    // takes it for a leak and runs the input again to look for one (which took
    // half of all the time), and no state of one input reaches the next.
    auto clock = std::make_unique<VirtualClock>();
    // The reference is taken before the clock moves into the machine, which then owns it; it stays
    // valid as long as `m` lives.
    VirtualClock& time = *clock;
    Machine m(MachineConfig{}, std::move(clock));
    Machine::Scope scope(m);
    install_sound_card(m, std::make_unique<CaptureAudio>());
    static const char status_key = 0;
    SegOff status = m.static_block(&status_key, 2);
    SegOff base = sb_base_port_word();
    // The order counts: the port word is set before card_check looks for the card, and the status
    // word is handed over before the driver starts.
    m.memory().write16(linear_address(base.segment, base.offset), SB_CARD_PORT);
    check(card_check() == CARD_DIGITAL_SOUND && card_find_interrupt() == SB_CARD_IRQ, "no card");
    voice_driver_set_status_word(status);
    check(voice_driver_init(16) == 0, "init failed");

    static const char name_key = 0;
    SegOff name = m.static_block(&name_key, 256);
    std::uint8_t* name_bytes = m.memory().at(name.segment, name.offset, 256);
    // DOS wants a name that ends in a zero byte. Clearing 256 bytes and copying at most 255
    // guarantees one.
    std::fill(name_bytes, name_bytes + 256, std::uint8_t{0});
    std::copy_n(file.begin(), std::min<std::size_t>(file.size(), 255), name_bytes);
    Registers r;
    // DOS function 3Dh opens the file at DS:DX, with AL = 0 for reading only; the handle comes
    // back in AX.
    r.ax = 0x3D00;
    r.ds = name.segment;
    r.dx = name.offset;
    m.interrupt(0x21, r);
    check(!r.carry(), "cannot open the scratch file");
    auto handle = static_cast<std::int16_t>(r.ax);
    std::uint16_t result = voice_driver_play_handle(handle);
    check(result == 0 || result == 7, "an error without a fault");
    // Past what the start queues, to reach the interrupt-time paths.
    for (std::uint32_t ms = 0;
         ms < VoiceDriver::AHEAD_MS + 100 &&
         m.memory().read16(linear_address(status.segment, status.offset)) != 0;
         ms += 10) {
        // 10,000,000 ns match the loop's 10 ms. Events are delivered after each advance, so the
        // interrupts that fell due run before the status word is read again; the loop ends early
        // once that word is 0.
        time.advance(10'000'000);
        m.deliver_events();
    }
    // The driver is stopped before the file it plays from is closed with DOS function 3Eh below.
    voice_driver_terminate();
    SoundCard* card = m.find<SoundCard>();
    check(card != nullptr && card->host().underruns() == 0, "an underrun");
    r = Registers{};
    r.ax = 0x3E00;
    r.bx = static_cast<std::uint16_t>(handle);
    m.interrupt(0x21, r);
}

} // namespace

void run_voc_reader(const std::uint8_t* data, std::size_t size, const std::string& scratch_file)
{
    // The decoder alone goes first: it needs no file or machine, so a fault in it shows without
    // the driver around it.
    through_decoder(data, size);
    through_driver(data, size, scratch_file);
}

} // namespace tandemix::fuzz
