// SPDX-License-Identifier: MIT
#include "tests/platform/sound/voice_player.h"

#include <algorithm>
#include <memory>

namespace tandemix::test {

namespace {

// Sets up an emulated machine whose sound card plays into a capture object, then starts voices on
// it and steps the virtual clock while logging changes of the driver's status word. The
// constructor installs card and status word, bring_up readies the driver, and play and the run
// methods follow.
const char status_key = 0;

} // namespace

VoicePlayer::VoicePlayer(platform::MachineConfig config, bool host_device) : t(config)
{
    auto capture = std::make_unique<platform::CaptureAudio>(host_device);
    // The pointer is taken before the move; afterwards the card side owns the object.
    audio = capture.get();
    platform::install_sound_card(t.machine(), std::move(capture));
    // The address of status_key serves as the key, its value is not used.
    status_word = t.machine().static_block(&status_key, 2);
    platform::voice_driver_set_status_word(status_word);
}

std::uint16_t VoicePlayer::bring_up(std::uint16_t units)
{
    platform::SegOff base = platform::sb_base_port_word();
    t.machine().memory().write16(platform::linear_address(base.segment, base.offset), 0x220);
    if (platform::card_check() != platform::CARD_DIGITAL_SOUND) {
        return 0xFFFF;
    }
    if (platform::card_find_interrupt() == 0) {
        return 0xFFFE;
    }
    return platform::voice_driver_init(units);
}

std::int16_t VoicePlayer::open(const Bytes& bytes)
{
    std::string name = "voice" + std::to_string(files_++) + ".voc";
    dir.write(name, std::string(bytes.begin(), bytes.end()));
    FarPtr path = t.text(dir.file(name));
    platform::Registers r;
    r.ax = 0x3D00;
    r.ds = path.segment;
    r.dx = path.offset;
    t.machine().interrupt(0x21, r);
    return r.carry() ? std::int16_t{-1} : static_cast<std::int16_t>(r.ax);
}

std::uint16_t VoicePlayer::play(const Bytes& bytes)
{
    return platform::voice_driver_play_handle(open(bytes));
}

std::uint16_t VoicePlayer::status()
{
    return t.machine().memory().read16(
        platform::linear_address(status_word.segment, status_word.offset));
}

void VoicePlayer::run_to(std::uint64_t ns, std::uint64_t step_ns)
{
    std::uint16_t last = status();
    while (now() < ns) {
        // Shortened so the last step doesn't overshoot. Two changes within one step are logged as
        // one.
        t.clock().advance(std::min(step_ns, ns - now()));
        t.machine().deliver_events();
        std::uint16_t value = status();
        if (value != last) {
            changes.emplace_back(now(), value);
            last = value;
        }
    }
}

std::uint64_t VoicePlayer::run_to_end(std::uint64_t limit_ns, std::uint64_t step_ns)
{
    while (status() != 0 && now() < limit_ns) {
        run_to(std::min(limit_ns, now() + step_ns), step_ns);
    }
    // Also reached at the limit, so a caller can't tell from the time alone that the voice ended.
    return now();
}

} // namespace tandemix::test
