// SPDX-License-Identifier: MIT
// The driver against independent decoders: ffmpeg and sox decodes of the
// sample files and of the fixtures in data/, made by make_reference.sh.
#include "tests/platform/sound/voice_player.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace tandemix::test {
namespace {

const std::string DATA = TANDEMIX_SOUND_DATA;

Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Reference {
    std::string decode; // data/ file name
    std::string voice;  // the voice file it decodes
    std::uint32_t rate_hz = 0;
    std::uint8_t channels = 0;
};

std::vector<Reference> references()
{
    std::ifstream in(DATA + "/references.tsv");
    std::vector<Reference> all;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("decode\t", 0) == 0) {
            continue;
        }
        std::istringstream fields(line);
        Reference r;
        unsigned channels = 0;
        fields >> r.decode >> r.voice >> r.rate_hz >> channels;
        r.channels = static_cast<std::uint8_t>(channels);
        all.push_back(r);
    }
    return all;
}

bool from_shared(const Reference& r)
{
    std::ifstream fixture(DATA + "/" + r.voice);
    return !fixture.good();
}

// What reaches the device when the driver plays `voice`.
std::vector<platform::CaptureAudio::Session> play(const Bytes& voice)
{
    VoicePlayer p;
    EXPECT_EQ(p.bring_up(), 0);
    EXPECT_EQ(p.play(voice), 0);
    p.run_to_end(600'000 * MS, 10 * MS);
    EXPECT_EQ(p.audio->underruns(), 0u);
    return p.audio->sessions();
}

// ffmpeg decodes the 8-bit ADPCM packs at half amplitude around 80h and does
// not play the reference byte as itself: compare through that scale, after the
// first sample.
bool adpcm8(const std::string& voice)
{
    return voice.rfind("adpcm", 0) == 0 && voice[5] != '1';
}

TEST(ReferenceTest, TheDriverPlaysWhatFfmpegAndSoxDecode)
{
    std::string shared = shared_dir();
    auto all = references();
    ASSERT_FALSE(all.empty()) << "data/references.tsv";
    for (const Reference& r : all) {
        std::string voice_path;
        if (from_shared(r)) {
            if (shared.empty()) {
                std::cout << "skipped " << r.decode << ": no ../shared/voc in this clone\n";
                continue;
            }
            voice_path = shared + "/voc/" + r.voice;
        } else {
            voice_path = DATA + "/" + r.voice;
        }
        Bytes want = read_file(DATA + "/" + r.decode);
        auto sessions = play(read_file(voice_path));
        ASSERT_EQ(sessions.size(), 1u) << r.decode;
        EXPECT_EQ(sessions[0].format.rate_hz, r.rate_hz) << r.decode;
        EXPECT_EQ(sessions[0].format.channels, r.channels) << r.decode;
        const Bytes& got = sessions[0].bytes;
        ASSERT_EQ(got.size(), want.size()) << r.decode;
        if (adpcm8(r.voice)) {
            std::size_t differ = 0;
            for (std::size_t i = 1; i < got.size(); ++i) {
                int halved = 128 + ((got[i] - 128) >> 1);
                differ += halved != want[i] ? 1u : 0u;
            }
            EXPECT_EQ(differ, 0u) << r.decode << ": samples that differ";
        } else {
            EXPECT_TRUE(got == want) << r.decode;
        }
    }
}

} // namespace
} // namespace tandemix::test
