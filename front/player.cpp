// SPDX-License-Identifier: MIT
#include "front/player.h"

#include "anim/fli.h"
#include "anim/play.h"
#include "anim/reader.h"
#include "platform/console/conio.h"
#include "platform/sound/sound_card.h"
#include "platform/sound/voice_driver.h"
#include "sys/dos.h"
#include "sys/screen.h"
#include "sys/services.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace tandemix {

namespace {

// The player's texts, kept in the program's static data in machine memory.
// The usage text: the title and its two further lines (50 columns each), a
// blank line of 50, the description, blank lines of 43 and of 42 columns
// (line output adds an empty line after the latter), the purpose and the
// example, which ends in a line holding one blank.
const char USAGE_TITLE[] = "TANDEMIX 1.0  -  FLI animation player with voice\n";
const char USAGE_TITLE_ANIMATION[] = "Shows a 320 x 200 FLI animation in 256 colours    \n";
const char USAGE_TITLE_VOICE[] = "while a Creative Voice File plays from disk       \n";
const char USAGE_TITLE_END[] = "                                                  \n";
const char USAGE_DESCRIPTION[] =
    "The animation runs over and over until the voice ends, then the player stops.\n";
const char USAGE_DESCRIPTION_END[] = "                                           \n";
const char USAGE_BREAK[] = "                                          \n";
const char USAGE_PURPOSE[] =
    "TANDEMIX will play a FLI file and Sound File until end of Sound files\n";
const char USAGE_EXAMPLE[] = "Example usage: TANDEMIX space.fli tune.snd \n ";

const char CREDIT_TITLE[] = "\n\n\n\t   TANDEMIX 1.0  -  FLI animation player with voice\n";
const char CREDIT_LINES[] = "\n\n\n\n"
                            "\t   Animation:  FLI files, 320 x 200 pixels, 256 colours\n"
                            "\t   Sound:      Creative Voice Files, streamed from disk\n"
                            "\t   Display:    VGA or MCGA, mode 13h\n"
                            "\t   Card:       Sound Blaster at port 220h\n"
                            "\t   Library:    the Tandemix animation library\n";
const char CREDIT_CLOSING[] = "\n\n\n\n\n"
                              "The animation plays for as long as the voice plays.\n"
                              "No key is read while it plays; the run ends with the voice.\n"
                              "\n"
                              "Tandemix is free software: share it and change it as you like.\n"
                              "It comes with no warranty of any kind.\n"
                              "Starting...\n";

const char NO_CARD[] = "Sound Blaster card not found\n";
const char NO_INTERRUPT[] = "Interrupt error\n";
const char DRIVER_ERROR[] = "Driver error = %2d\n";
const char DOS_ERROR[] = "DOS error = %2d\n";
const char OPEN_ERROR[] = "Open %s file error\n";
const char NO_VGA[] = "Not a vga/mcga display";

constexpr std::uint16_t NAME_BYTES = 64;

// The program's static data is per machine; these only give each block its key.
const int anim_name_key = 0;
const int sound_name_key = 0;
const int voice_status_key = 0;

template <std::size_t N> platform::SegOff text(const char (&t)[N])
{
    static_assert(N <= 0xFFFF, "a static block's size is 16-bit");
    FarPtr p = far_static(&t, static_cast<std::uint16_t>(N),
                          [&t](std::uint8_t* bytes) { std::memcpy(bytes, t, N); });
    return {p.segment, p.offset};
}

platform::SegOff seg(FarPtr p)
{
    return {p.segment, p.offset};
}

void print_usage()
{
    using platform::con_printf;
    using platform::con_puts;
    con_printf(text(USAGE_TITLE));
    con_printf(text(USAGE_TITLE_ANIMATION));
    con_printf(text(USAGE_TITLE_VOICE));
    con_printf(text(USAGE_TITLE_END));
    con_printf(text(USAGE_DESCRIPTION));
    con_printf(text(USAGE_DESCRIPTION_END));
    con_puts(text(USAGE_BREAK));
    con_puts(text(USAGE_PURPOSE));
    con_puts(text(USAGE_EXAMPLE));
}

void print_credits()
{
    platform::con_printf(text(CREDIT_TITLE));
    platform::con_printf(text(CREDIT_LINES));
    platform::con_printf(text(CREDIT_CLOSING));
}

// Copies a command-line argument into its buffer, made large enough for it.
// A name longer than the host can open is not copied and no buffer is sized
// for it: the buffer stays empty, and opening it fails as for a missing file.
void store_name(const void* key, const char* argument)
{
    std::size_t length = std::strlen(argument);
    if (length >= NAME_LIMIT) {
        return;
    }
    auto size = static_cast<std::uint16_t>(std::max<std::size_t>(NAME_BYTES, length + 1));
    FarPtr buffer = far_static(key, size);
    std::memcpy(far_bytes(buffer, size), argument, length + 1);
}

void write_word(FarPtr word, std::uint16_t value)
{
    *far_record<std::uint16_t>(word) = value;
}

// Mode 13h, `play` on anim_name, the saved mode back, a failure reported;
// the run's status from here on.
int graphics_with(ResultCode (*play)(FarPtr))
{
    std::uint16_t saved = scr_get_mode();
    scr_set_mode(MODE_VGA);
    if (scr_get_mode() != MODE_VGA) {
        platform::con_puts(text(NO_VGA));
        return EXIT_NO_VGA;
    }
    ResultCode result = play(anim_name());
    scr_set_mode(saved);
    if (result < 0) {
        platform::con_puts(seg(anim_result_text(result)));
        return EXIT_PLAYBACK_FAILED;
    }
    return EXIT_PLAYED;
}

// voice_run with `playback` as the run's animation part.
int voice_run_with(FarPtr sound, VoicePlayback playback);

} // namespace

std::int32_t clock_units_since(std::uint32_t since, std::uint32_t now)
{
    std::int32_t elapsed = static_cast<std::int32_t>(now) - static_cast<std::int32_t>(since);
    return elapsed < -(ANIM_DAY_UNITS / 2) ? elapsed + ANIM_DAY_UNITS : elapsed;
}

ResultCode anim_show_through(FarPtr name)
{
    LocalRecord<AnimHeader> header;
    ResultCode opened = anim_open(name, header.far());
    if (opened < 0) {
        return opened;
    }
    sys_close(opened);
    // The count as the loop's test compares it, signed: at 0 or below
    // nothing is drawn, and there is nothing to hold.
    auto frames = static_cast<std::int16_t>(header->frames);
    std::int32_t delay = static_cast<std::int32_t>(header->speed) * 65;
    ResultCode result = anim_play_once(name);
    if (result < 0 || frames <= 0) {
        return result;
    }
    // The loop returns right after drawing frame N, within the retrace that
    // it waited for. It stays for its period, then until the start of a later
    // retrace, which shows it: it stays on screen as the frames before it did.
    std::uint32_t drawn = tmr_now();
    while (clock_units_since(drawn, tmr_now()) < delay) {
    }
    scr_wait_retrace_end();
    scr_wait_retrace_start();
    return result;
}

FarPtr anim_name()
{
    return far_static(&anim_name_key, NAME_BYTES);
}
FarPtr sound_name()
{
    return far_static(&sound_name_key, NAME_BYTES);
}
FarPtr voice_status()
{
    return far_static(&voice_status_key, 2);
}
FarPtr sb_base_port()
{
    return far_from(platform::sb_base_port_word());
}
FarPtr sb_irq_line()
{
    return far_from(platform::sb_irq_line_word());
}

int tandemix_run(std::vector<std::string> arguments)
{
    return tandemix_run(std::move(arguments), anim_play_while_voice);
}

int tandemix_run(std::vector<std::string> arguments, VoicePlayback playback)
{
    arguments.insert(arguments.begin(), "tandemix");
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& a : arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    return tandemix_main_with(static_cast<int>(arguments.size()), argv.data(), playback);
}

int tandemix_main(int argc, char** argv)
{
    return tandemix_main_with(argc, argv, anim_play_while_voice);
}

int tandemix_main_with(int argc, char** argv, VoicePlayback playback)
{
    write_word(voice_status(), 0);
    if (argc < 2) {
        print_usage();
        return EXIT_USAGE;
    }
    platform::con_text_mode(MODE_TEXT);
    platform::con_text_background(0);
    platform::con_clear_screen();
    print_credits();
    store_name(&anim_name_key, argv[1]);
    if (argc < 3) {
        // Only an animation: shown once through, silently; the card is not touched.
        return graphics_with(anim_show_through);
    }
    store_name(&sound_name_key, argv[2]);
    write_word(sb_base_port(), SB_DEFAULT_PORT);
    if ((platform::card_check() & platform::CARD_DIGITAL_SOUND) == 0) {
        platform::con_printf(text(NO_CARD));
        return EXIT_NO_CARD;
    }
    if (platform::card_find_interrupt() == 0) {
        platform::con_printf(text(NO_INTERRUPT));
        return EXIT_NO_INTERRUPT;
    }
    platform::voice_driver_set_status_word(seg(voice_status()));
    if (platform::voice_driver_init(VOICE_BUFFER_UNITS) != 0) {
        report_driver_error();
        return EXIT_DRIVER_ERROR;
    }
    int status = voice_run_with(sound_name(), playback);
    platform::voice_driver_terminate();
    return status;
}

int voice_run(FarPtr sound)
{
    return voice_run_with(sound, anim_play_while_voice);
}

namespace {

int voice_run_with(FarPtr sound, VoicePlayback playback)
{
    std::int16_t handle = sys_open(sound, 0);
    if (handle == 0) {
        return EXIT_SOUND_NOT_OPENED;
    }
    platform::voice_driver_speaker(1);
    if (platform::voice_driver_play_handle(handle) != 0) {
        platform::con_printf(text(OPEN_ERROR), {seg(sound)});
        sys_close(handle);
        return EXIT_VOICE_ERROR;
    }
    // A file that the driver takes but that holds no voice (too short for a
    // header, no sound in it) still runs the graphics part, which then ends
    // at its first test; the run did not play a voice, so it is no success.
    bool started = platform::voice_driver_started();
    int status = graphics_with(playback);
    if (status == EXIT_PLAYED && !started) {
        status = EXIT_VOICE_ERROR;
    }
    // The voice may still be playing (no display, a failed playback, a marker
    // of value 0): it ends before its file is closed.
    platform::voice_driver_stop();
    sys_close(handle);
    return status;
}

} // namespace

int graphics_run()
{
    return graphics_with(anim_play_while_voice);
}

void report_driver_error()
{
    using platform::VoiceError;
    std::uint16_t number = platform::voice_driver_error();
    platform::con_printf(text(DRIVER_ERROR), {static_cast<int>(number)});
    // Only these two come without a DOS error code.
    if (number != static_cast<std::uint16_t>(VoiceError::disk_full) &&
        number != static_cast<std::uint16_t>(VoiceError::busy)) {
        platform::con_printf(text(DOS_ERROR),
                             {static_cast<int>(platform::voice_driver_dos_error())});
    }
}

ResultCode anim_play_while_voice(FarPtr name)
{
    return anim_play(name, -1, voice_still_playing);
}

std::int16_t voice_still_playing(std::int16_t, std::int16_t, std::int16_t)
{
    auto* word = far_record<std::uint16_t>(voice_status());
    return std::atomic_ref<std::uint16_t>(*word).load(std::memory_order_relaxed) != 0 ? 1 : 0;
}

} // namespace tandemix
