// SPDX-License-Identifier: MIT
// The SDL2 adaptor on SDL's own drivers: the disk driver writes exactly the
// bytes the device was given; a driver that cannot start and a device that
// cannot open both mean no card; host audio libraries say nothing on stderr;
// a voice that changes format reaches one device whole, in real time.
#include "platform/host/sdl_audio.h"
#include "platform/machine/machine.h"
#include "platform/machine/memory.h"
#include "platform/machine/shutdown.h"
#include "platform/sound/sample_converter.h"
#include "platform/sound/sound_card.h"
#include "platform/sound/voc.h"
#include "platform/sound/voice_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voc_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace tandemix::test {
namespace {

using platform::SdlAudio;

// Sets SDL's audio variables for one test and puts the old ones back.
class SdlEnvironment {
public:
    SdlEnvironment(const char* driver, const std::string& disk_file)
    {
        save("SDL_AUDIODRIVER", driver);
        save("SDL_DISKAUDIOFILE", disk_file.c_str());
    }
    ~SdlEnvironment()
    {
        for (auto& [name, value] : saved_) {
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
    }

private:
    void save(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old != nullptr ? old : "");
        setenv(name, value, 1);
    }
    std::vector<std::pair<std::string, std::string>> saved_;
};

// Everything written to fd 2 while `work` runs.
template <class Work> std::string standard_error_of(Work work)
{
    TempDir dir;
    std::string path = dir.file("stderr");
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int saved = ::dup(2);
    ::dup2(file, 2);
    ::close(file);
    work();
    ::dup2(saved, 2);
    ::close(saved);
    return dir.read("stderr");
}

TEST(SdlAudioTest, TheDiskDriverGetsExactlyTheQueuedFrames)
{
    TempDir dir;
    SdlEnvironment env("disk", dir.file("out.raw"));
    Bytes frames = s16_bytes({1, -1, 300, -300, 32767, -32768, 7, 8});
    Bytes many;
    for (int i = 0; i < 400; ++i) {
        many.insert(many.end(), frames.begin(), frames.end());
    }
    {
        platform::Shutdown shutdown;
        SdlAudio audio(shutdown);
        ASSERT_TRUE(audio.probe());
        ASSERT_TRUE(audio.open({8000, 2, 16}));
        audio.set_speaker(true);
        audio.queue(many, 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (audio.queued_frames(0) > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(audio.queued_frames(0), 0u);
        audio.close();
        EXPECT_EQ(audio.underruns(), 0u);
    }
    std::string written = dir.read("out.raw");
    std::string want(many.begin(), many.end());
    EXPECT_NE(written.find(want), std::string::npos) << "the frames reach the device unchanged";
}

TEST(SdlAudioTest, NoDriverAndNoDeviceBothMeanNoCard)
{
    TempDir dir;
    struct Case {
        const char* name;
        const char* driver;
        std::string disk_file;
    } cases[] = {
        {"the audio subsystem cannot start", "no-such-driver", dir.file("x.raw")},
        {"the device cannot be opened", "disk", dir.file("missing/folder/x.raw")},
    };
    for (const Case& c : cases) {
        SdlEnvironment env(c.driver, c.disk_file);
        platform::Shutdown shutdown;
        SdlAudio audio(shutdown);
        EXPECT_FALSE(audio.probe()) << c.name;
        EXPECT_FALSE(audio.open({22050, 1, 8})) << c.name;
    }
}

TEST(SdlAudioTest, HostAudioLibrariesPrintNothingForTheUser)
{
    // ALSA with no sound card prints its lines on stderr while SDL looks.
    SdlEnvironment env("alsa", "");
    std::string said = standard_error_of([] {
        platform::Shutdown shutdown;
        SdlAudio audio(shutdown);
        if (audio.probe()) {
            audio.open({22050, 1, 8});
            audio.close();
        }
    });
    EXPECT_EQ(said, "");
}

// The device frames of `voice`: every block decoded and converted to `device`.
Bytes converted(const Bytes& voice, const platform::AudioFormat& device)
{
    platform::MemoryVocInput input(voice);
    platform::VocDecoder decoder(input);
    platform::SampleConverter converter(device);
    Bytes frames;
    Bytes out;
    std::vector<platform::VocMarker> markers;
    EXPECT_EQ(decoder.read_header(), platform::VocHeader::ok);
    for (;;) {
        frames.clear();
        auto status = decoder.decode(4096, frames, markers);
        converter.convert(frames, out);
        if (status == platform::VocDecoder::Status::format_change) {
            decoder.begin_format();
            converter.begin(decoder.format(), out);
        } else if (status != platform::VocDecoder::Status::more) {
            converter.finish(out);
            return out;
        }
    }
}

Bytes tone_bytes(std::size_t frames, std::uint32_t rate_hz, int bits, int channels)
{
    Bytes out;
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            double v =
                std::sin(2 * 3.14159265358979 * (330 + 110 * c) * static_cast<double>(i) / rate_hz);
            if (bits == 8) {
                out.push_back(static_cast<std::uint8_t>(128 + std::lround(90 * v)));
            } else {
                auto w =
                    static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(20000 * v)));
                out.push_back(static_cast<std::uint8_t>(w & 0xFF));
                out.push_back(static_cast<std::uint8_t>(w >> 8));
            }
        }
    }
    return out;
}

TEST(SdlAudioTest, AVoiceThatChangesFormatReachesTheDiskDriverWhole)
{
    // 8,000 Hz and 22,222 Hz 8-bit mono, then 11,025 Hz 16-bit stereo: the
    // device opens once at 22,222 Hz, 16-bit stereo, and the file holds all
    // of it, as the driver converts it, with nothing between the parts.
    TempDir dir;
    Bytes voice = VocBuilder(0x0114)
                      .sound(131, 0, tone_bytes(2000, 8000, 8, 1))
                      .sound(211, 0, tone_bytes(5555, 22222, 8, 1))
                      .sound9(11025, 16, 2, 4, tone_bytes(2205, 11025, 16, 2))
                      .terminator()
                      .bytes();
    dir.write("v.voc", std::string(voice.begin(), voice.end()));
    Bytes want = converted(voice, {22222, 2, 16});
    SdlEnvironment env("disk", dir.file("out.raw"));
    std::size_t buffer_bytes = 0; // one device buffer of 16-bit stereo frames
    {
        platform::Machine m(platform::MachineConfig{}, std::make_unique<platform::RealClock>());
        platform::Machine::Scope scope(m);
        platform::install_sound_card(m, std::make_unique<SdlAudio>(m.shutdown()));
        static const char status_key = 0;
        static const char name_key = 0;
        platform::SegOff status = m.static_block(&status_key, 2);
        auto status_word = [&] {
            return m.memory().read16(platform::linear_address(status.segment, status.offset));
        };
        platform::SegOff base = platform::sb_base_port_word();
        m.memory().write16(platform::linear_address(base.segment, base.offset), 0x220);
        ASSERT_EQ(platform::card_check(), platform::CARD_DIGITAL_SOUND);
        ASSERT_NE(platform::card_find_interrupt(), 0);
        platform::voice_driver_set_status_word(status);
        ASSERT_EQ(platform::voice_driver_init(16), 0);
        std::string path = dir.file("v.voc");
        platform::SegOff name = m.static_block(&name_key, 256);
        std::copy(path.begin(), path.end(), m.memory().at(name.segment, name.offset, 256));
        platform::Registers r;
        r.ax = 0x3D00;
        r.ds = name.segment;
        r.dx = name.offset;
        m.interrupt(0x21, r);
        ASSERT_FALSE(r.carry());
        platform::voice_driver_speaker(1);
        ASSERT_EQ(platform::voice_driver_play_handle(static_cast<std::int16_t>(r.ax)), 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (status_word() != 0 && std::chrono::steady_clock::now() < deadline) {
            m.deliver_events();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(status_word(), 0);
        EXPECT_EQ(m.find<platform::SoundCard>()->host().underruns(), 0u);
        auto& device = dynamic_cast<SdlAudio&>(m.find<platform::SoundCard>()->host());
        buffer_bytes = std::size_t{device.buffer_frames()} * 4u;
        platform::voice_driver_terminate();
    }
    std::string written = dir.read("out.raw");
    // SDL2 opens a device paused, and its thread plays a buffer of silence
    // for each pass it makes before the device is started: when that thread
    // runs first (a loaded machine), the voice starts one device buffer late.
    // That is latency before the first sample, not a gap in the voice.
    std::size_t late =
        written.find_first_not_of('\0') -
        static_cast<std::size_t>(
            std::find_if(want.begin(), want.end(), [](std::uint8_t b) { return b != 0; }) -
            want.begin());
    ASSERT_TRUE(late == 0 || late == buffer_bytes)
        << "the voice starts " << late << " bytes late; one device buffer is " << buffer_bytes;
    written.erase(0, late);
    ASSERT_GE(written.size(), want.size());
    Bytes got(written.begin(), written.end());
    auto differ = std::mismatch(want.begin(), want.end(), got.begin());
    EXPECT_EQ(differ.first, want.end())
        << "the file starts with the whole voice; it differs from byte "
        << (differ.first - want.begin()) << " of " << want.size();
    EXPECT_EQ(written.find_first_not_of('\0', want.size()), std::string::npos)
        << "and only the last device buffer's silence follows";
}

} // namespace
} // namespace tandemix::test
