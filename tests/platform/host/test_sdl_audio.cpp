// The SDL2 adaptor on SDL's own drivers: the disk driver writes exactly the
// bytes the device was given; a driver that cannot start and a device that
// cannot open both mean no card; host audio libraries say nothing on stderr.
#include "platform/host/sdl_audio.h"
#include "platform/machine/shutdown.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voc_builder.h"

#include <gtest/gtest.h>

#include <chrono>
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

} // namespace
} // namespace tandemix::test
