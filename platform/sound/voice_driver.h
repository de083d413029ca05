// SPDX-License-Identifier: MIT
// The disk voice driver of the sound card kit: it streams a Creative Voice
// File from an open DOS handle to the card.
//
// Its buffer is a block of DOS memory (int 21h 48h) into which it reads the
// file through int 21h, half the block at a time. At the start it reads the
// voice's blocks ahead once, without decoding them, and opens the card's host
// device for the whole voice in the widest format they need (highest rate,
// most channels, widest samples; 16 bits when rates differ, so that resampled
// frames are not rounded to 8); every block is converted to that format on
// the way (platform/sound/sample_converter.h), so a voice in one format
// reaches the device unchanged and one that changes format plays without a
// reopen. The device keeps about AHEAD_MS of sound queued, far more than any
// host call the program waits in takes (making a window, a slow read), so
// that no such call starves it. Everything after the start runs at interrupt
// time: the card's interrupt (line 7, an event on the machine's queue) tops
// the device up, posts markers, and winds a finished voice up, each at the
// time the device plays the frame concerned. While DOS is busy it only posts
// markers and winds up, which need no DOS, and comes back a little later for
// the refill. `voice_status` is a word of the program's; the driver stores it
// with one atomic 16-bit write:
//   0       while the voice starts, and once it has ended, stopped or failed
//           (after the driver has stopped taking the card's interrupts)
//   FFFFh   from the moment output runs
//   n       the value of the last marker block the voice has reached
//
// From init to terminate the driver holds the signals through the machine's
// Shutdown: SIGINT and SIGQUIT (Ctrl-C, Ctrl-Break) are ignored; SIGTERM and
// SIGHUP end the program with status 128 + signal number at the next
// platform call, after the release actions (the audio device, the terminal)
// have run.
#pragma once

#include "platform/machine/events.h"
#include "platform/machine/machine.h"
#include "platform/sound/audio_host.h"
#include "platform/sound/sample_converter.h"
#include "platform/sound/voc.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace tandemix::platform {

class SoundCard;

// Driver error numbers, as voice_driver_error reports them.
enum class VoiceError : std::uint16_t {
    none = 0,
    no_memory = 1,    // DOS could not give the buffer; DOS code recorded
    busy = 2,         // a voice is already playing
    read_failed = 3,  // DOS code recorded
    write_failed = 4, // recording only
    seek_failed = 5,  // DOS code recorded
    disk_full = 6,    // recording only
    invalid_header = 7,
};

class VoiceDriver : public Device {
public:
    static constexpr std::uint32_t AHEAD_MS = 1000;           // sound kept queued on the device
    static constexpr std::uint64_t INTERRUPT_NS = 50'000'000; // the card's refill period
    static constexpr std::uint64_t DOS_BUSY_RETRY_NS = 500'000;
    static constexpr std::uint64_t MIN_WAIT_NS = 100'000;
    static constexpr std::size_t DECODE_FRAMES = 8192; // decoded per step

    explicit VoiceDriver(Machine& machine);
    ~VoiceDriver() override;
    VoiceDriver(const VoiceDriver&) = delete;
    VoiceDriver& operator=(const VoiceDriver&) = delete;

    void set_status_word(SegOff address);
    std::uint16_t init(std::uint16_t units_of_4k);
    void speaker(bool on);
    std::uint16_t play_handle(std::uint16_t handle);
    void stop();
    void terminate();
    std::uint16_t error() const { return static_cast<std::uint16_t>(error_); }
    std::uint16_t dos_error() const { return dos_error_; }

    bool installed() const { return installed_; }
    // A voice is playing (its last frames may still be draining).
    bool playing() const { return state_ != State::idle; }
    // The last play_handle that answered 0 set output running; false when it
    // found no voice (a file too short for a header, no sound in it).
    bool voice_started() const { return voice_started_; }
    std::uint16_t buffer_segment() const { return segment_; }

private:
    enum class State { idle, playing, draining };

    struct PendingMarker {
        std::uint64_t frame; // the device frame it stands before
        std::uint16_t value;
    };

    class DosInput;

    SoundCard* card();
    // The card's host device; aborts when the machine has no card.
    AudioHost& host();
    void write_status(std::uint16_t value);
    void service(std::uint64_t now_ns);
    // Scans the voice, decodes its first frames and opens the device for it;
    // false (and idle) when it plays nothing, the input failed or the host
    // refuses the format.
    bool open_device();
    // Decodes up to `max_frames` of the block's frames into out_ (device
    // frames) and the markers passed; moves on at a change of format and
    // drains at the end or a failure.
    void decode_step(std::size_t max_frames);
    // Device frames of AHEAD_MS.
    std::size_t ahead_frames() const;
    // Tops the device up; returns `now_ns` moved on by the time its own reads took.
    std::uint64_t fill(std::uint64_t now_ns);
    void queue_out(std::uint64_t now_ns);
    void post_markers(std::uint64_t now_ns);
    std::uint64_t next_interrupt_ns(std::uint64_t now_ns);
    void schedule(std::uint64_t due_ns);
    void finish();
    void fail_from_input();
    std::uint64_t frames_ns(std::uint64_t frames) const;

    Machine& machine_;
    bool installed_ = false;
    Machine::InterruptHandler saved_vector_; // what the interrupt line's vector held before
    int signal_hold_ = 0;                    // the Shutdown hold from init to terminate
    bool status_known_ = false;
    SegOff status_{};
    std::uint16_t irq_line_ = 0;
    std::uint16_t base_port_ = 0;
    std::uint16_t segment_ = 0;
    std::uint32_t buffer_bytes_ = 0;
    VoiceError error_ = VoiceError::none;
    std::uint16_t dos_error_ = 0;

    State state_ = State::idle;
    std::unique_ptr<DosInput> input_;
    std::unique_ptr<VocDecoder> decoder_;
    std::unique_ptr<SampleConverter> converter_;
    AudioFormat device_format_{};
    std::uint64_t device_frames_ = 0; // frames queued to the device in this voice
    std::deque<PendingMarker> markers_;
    std::vector<VocMarker> new_markers_;
    std::vector<std::uint8_t> decoded_; // one decoding step, in the block's format
    std::vector<std::uint8_t> out_;     // the same, in the device's
    EventQueue::Id interrupt_id_ = 0;
    bool interrupt_pending_ = false;
    bool voice_started_ = false;
};

// The kit's voice operations on machine(). Error numbers: VoiceError.
void voice_driver_set_status_word(SegOff address);
std::uint16_t voice_driver_init(std::uint16_t units_of_4k);
void voice_driver_speaker(std::uint16_t on);
std::uint16_t voice_driver_play_handle(std::int16_t dos_handle);
void voice_driver_stop();
void voice_driver_terminate();
std::uint16_t voice_driver_error();
std::uint16_t voice_driver_dos_error();
// Host-side: whether the last voice_driver_play_handle started a voice.
bool voice_driver_started();

} // namespace tandemix::platform
