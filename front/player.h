// SPDX-License-Identifier: MIT
// The player: its entry point, the voice and graphics parts of the run, and
// every report it prints.
//
// A run keeps nothing of its own outside the machine: its names and words are
// the program's static data in the machine's memory, and its exit status is
// handed back by each part of the run to the one that called it.
#pragma once

#include "sys/far.h"
#include "sys/result.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tandemix {

inline constexpr std::uint16_t SB_DEFAULT_PORT = 0x220;
// The voice driver's buffer in units of 4 KB: 64 KB.
inline constexpr std::uint16_t VOICE_BUFFER_UNITS = 16;

// Exit statuses of the player.
inline constexpr int EXIT_PLAYED = 0;           // the voice played to its end
inline constexpr int EXIT_USAGE = 1;            // no argument: the usage text
inline constexpr int EXIT_NO_CARD = 2;          // "Sound Blaster card not found"
inline constexpr int EXIT_NO_INTERRUPT = 3;     // "Interrupt error"
inline constexpr int EXIT_DRIVER_ERROR = 4;     // "Driver error = ..."
inline constexpr int EXIT_SOUND_NOT_OPENED = 5; // the sound file cannot be opened (no message)
inline constexpr int EXIT_VOICE_ERROR = 6;      // "Open ... file error", or no voice in the file
inline constexpr int EXIT_NO_VGA = 7;           // "Not a vga/mcga display"
inline constexpr int EXIT_PLAYBACK_FAILED = 8;  // a result message of the animation library

// The longest name the host opens, terminator included (its path limit). A
// longer name is refused before any buffer is sized for it: its buffer stays
// empty, so the run goes on as for a file that does not exist.
inline constexpr std::size_t NAME_LIMIT = PATH_MAX;
static_assert(NAME_LIMIT <= 0xFFFF, "a name buffer's size is 16-bit");

// The command line's two names, each sized to hold its whole name (at least
// 64 bytes); they live for the whole run.
FarPtr anim_name();
FarPtr sound_name();
// The status word that the voice driver writes: 0 when no voice plays.
FarPtr voice_status();
// The kit's settings words.
FarPtr sb_base_port();
FarPtr sb_irq_line();

// The whole run on the current machine; returns the exit status. Does not
// return when the host ends the program early (a closed window, a signal).
int tandemix_main(int argc, char** argv);
// What shows the animation at `name` while the voice plays, with anim_play's
// results (a negative one is reported by its anim_result_text).
using VoicePlayback = ResultCode (*)(FarPtr name);
// tandemix_main with `playback` in place of anim_play_while_voice, for a host
// of the run that shows animations the program does not read (the web page's
// FLC files); the rest of the run is the program's.
int tandemix_main_with(int argc, char** argv, VoicePlayback playback);
// tandemix_main with these arguments after the program's name, for runs
// that a program of ours makes (fli render, the tests, the web page); with
// `playback`, tandemix_main_with.
int tandemix_run(std::vector<std::string> arguments);
int tandemix_run(std::vector<std::string> arguments, VoicePlayback playback);

// Opens the sound file, starts its voice, runs graphics_run, closes the file.
// The run's exit status: graphics_run's, or EXIT_SOUND_NOT_OPENED or
// EXIT_VOICE_ERROR when the voice did not start (also when the driver took
// the file but found no voice in it and graphics_run ended well).
int voice_run(FarPtr sound);
// Mode 13h, the animation while the voice plays, the mode put back, and the
// playback's failure reported. EXIT_PLAYED, EXIT_NO_VGA or EXIT_PLAYBACK_FAILED.
int graphics_run();
// "Driver error = %2d" and, where the driver has one, "DOS error = %2d".
void report_driver_error();
// The run with only an animation name: anim_play_once, then frame N held for
// its period and until a retrace has shown it. The open's result when the file
// does not open, else anim_play_once's.
ResultCode anim_show_through(FarPtr name);
// anim_play with speed -1 and voice_still_playing; its result unchanged.
ResultCode anim_play_while_voice(FarPtr name);
// Clock units (tmr_now's) from `since` to `now`, across midnight too (the
// clock then starts again near 0).
std::int32_t clock_units_since(std::uint32_t since, std::uint32_t now);
// The ContinueTest of the run: 1 while voice_status is not 0. One atomic read
// of the word in the machine's memory at every call, never a kept value; the
// word is found in the machine's static data, with no platform call.
std::int16_t voice_still_playing(std::int16_t counter, std::int16_t frames, std::int16_t loops);

} // namespace tandemix
