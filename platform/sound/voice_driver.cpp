// SPDX-License-Identifier: MIT
#include "platform/sound/voice_driver.h"

#include "platform/machine/memory.h"
#include "platform/machine/shutdown.h"
#include "platform/sound/dsp.h"
#include "platform/sound/sound_card.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tandemix::platform {

namespace {

// Plays a Creative Voice File from a DOS handle in the background, driven by the sound card's
// interrupt. init takes a DOS buffer and the interrupt vector. play_handle scans the file for an
// output format, queues the first frames and schedules an interrupt. From then on service tops up
// the queue, writes due markers to the caller's status word and schedules its successor until the
// queue has drained. Data goes from DosInput through the decoder and the converter into out_, and
// from there to the audio host. state_ goes from idle to playing to draining and back to idle.
constexpr std::uint8_t DOS_INTERRUPT = 0x21;
constexpr std::uint16_t MAX_UNITS = 16; // 64 KB, one segment
constexpr std::uint32_t UNIT_BYTES = 4096;
constexpr std::uint16_t PARAGRAPHS_PER_UNIT = UNIT_BYTES / 16;

// The registers are passed by value, so the caller's set stays as it was; results and the carry
// flag are in the returned copy.
Registers dos_call(std::uint8_t function, Registers r)
{
    r.set_ah(function);
    machine().interrupt(DOS_INTERRUPT, r);
    return r;
}

// There is one driver per machine, installed by whichever public call comes first.
VoiceDriver& driver()
{
    Machine& m = machine();
    if (VoiceDriver* found = m.find<VoiceDriver>()) {
        return *found;
    }
    return m.install(std::make_unique<VoiceDriver>(m));
}

} // namespace

// The voice file through DOS: reads land in the driver's own DOS block, half
// of it at a time; a seek inside what was read last moves within the block.
class VoiceDriver::DosInput final : public VocInput {
public:
    DosInput(std::uint16_t handle, std::uint16_t segment, std::uint16_t chunk_bytes)
        : handle_(handle), segment_(segment), chunk_(chunk_bytes)
    {
    }

    // The span points into the DOS block itself, so the next DOS read overwrites it. Use the bytes
    // before fetching past them.
    std::span<const std::uint8_t> fetch() override
    {
        if (pos_ < fill_) {
            auto n = static_cast<std::size_t>(fill_ - pos_);
            return {machine().memory().at(segment_, pos_, static_cast<std::uint32_t>(n)), n};
        }
        if (end_ || error_ != VoiceError::none) {
            return {};
        }
        Registers r;
        r.bx = handle_;
        r.cx = chunk_;
        r.ds = segment_;
        r.dx = 0;
        r = dos_call(0x3F, r); // read from handle
        if (r.carry()) {
            error_ = VoiceError::read_failed;
            dos_error_ = r.ax;
            return {};
        }
        // The old block's length moves start_ on before fill_ is replaced. After a seek fill_ is
        // 0, so the first read leaves start_ at the position sought.
        start_ += fill_;
        fill_ = std::min(r.ax, chunk_);
        pos_ = 0;
        // A read of zero bytes marks the end of the file. The call below then returns either the
        // new bytes or an empty span, so it recurses only once.
        end_ = fill_ == 0;
        return fetch();
    }

    void consume(std::size_t bytes) override
    {
        pos_ = static_cast<std::uint16_t>(std::min<std::size_t>(fill_, pos_ + bytes));
    }

    std::uint32_t position() const override { return start_ + pos_; }

    bool seek(std::uint32_t position) override
    {
        // The first seek has to go to DOS, because a handle may arrive with its file pointer
        // anywhere. Later, with start_ 4096 and fill_ 2048, positions 4096 to 6144 need no DOS
        // call; 6144 leaves nothing at hand, and the next fetch reads on from there.
        if (known_ && position >= start_ && position - start_ <= fill_) {
            pos_ = static_cast<std::uint16_t>(position - start_);
            return true;
        }
        Registers r;
        r.set_al(0); // from the start of the file
        r.bx = handle_;
        r.cx = static_cast<std::uint16_t>(position >> 16);
        r.dx = static_cast<std::uint16_t>(position & 0xFFFF);
        r = dos_call(0x42, r); // move file pointer
        if (r.carry()) {
            error_ = VoiceError::seek_failed;
            dos_error_ = r.ax;
            return false;
        }
        known_ = true;
        start_ = position;
        fill_ = 0;
        pos_ = 0;
        end_ = false;
        return true;
    }

    bool failed() const override { return error_ != VoiceError::none; }
    VoiceError error() const { return error_; }
    std::uint16_t dos_error() const { return dos_error_; }

private:
    std::uint16_t handle_;
    std::uint16_t segment_;
    std::uint16_t chunk_;
    bool known_ = false;      // the file position has been set by a seek
    std::uint32_t start_ = 0; // file position of the block's first byte
    // Bytes that the last read put in the block; pos_ runs from 0 to this.
    std::uint16_t fill_ = 0;
    std::uint16_t pos_ = 0;
    bool end_ = false;
    VoiceError error_ = VoiceError::none;
    std::uint16_t dos_error_ = 0;
};

VoiceDriver::VoiceDriver(Machine& machine) : machine_(machine) {}

VoiceDriver::~VoiceDriver()
{
    // After terminate the hold has already been given back, so it is released here only while
    // still installed.
    if (installed_) {
        machine_.shutdown().release_signals(signal_hold_);
    }
}

SoundCard* VoiceDriver::card()
{
    return machine_.find<SoundCard>();
}

AudioHost& VoiceDriver::host()
{
    SoundCard* c = card();
    if (c == nullptr) {
        std::fprintf(stderr, "tandemix: the voice driver plays without a sound card\n");
        std::abort();
    }
    return c->host();
}

void VoiceDriver::set_status_word(SegOff address)
{
    status_ = address;
    status_known_ = true;
}

// Writes are dropped until the caller has given an address. An aligned word is stored atomically,
// so a program polling it never sees half a value; atomic_ref requires that alignment, hence the
// plain copy for an odd address.
void VoiceDriver::write_status(std::uint16_t value)
{
    if (!status_known_) {
        return;
    }
    std::uint8_t* word = machine_.memory().at(status_.segment, status_.offset, 2);
    if (reinterpret_cast<std::uintptr_t>(word) % alignof(std::uint16_t) == 0) {
        std::atomic_ref<std::uint16_t>(*reinterpret_cast<std::uint16_t*>(word))
            .store(value, std::memory_order_release);
    } else {
        std::memcpy(word, &value, 2);
    }
}

std::uint16_t VoiceDriver::init(std::uint16_t units_of_4k)
{
    // A second call changes nothing, not even the buffer size; terminate has to come first.
    if (installed_) {
        return 0;
    }
    Memory& memory = machine_.memory();
    SegOff base_word = sb_base_port_word();
    SegOff irq_word = sb_irq_line_word();
    base_port_ = memory.read16(linear_address(base_word.segment, base_word.offset));
    irq_line_ = memory.read16(linear_address(irq_word.segment, irq_word.offset));

    // A request for 0 units gets 1 and a request for 20 gets 16. 16 units are 4096 paragraphs or
    // 65536 bytes, whose half, 32768, still fits the 16-bit count of a DOS read.
    std::uint16_t units = std::clamp<std::uint16_t>(units_of_4k, 1, MAX_UNITS);
    Registers r;
    r.bx = static_cast<std::uint16_t>(units * PARAGRAPHS_PER_UNIT);
    r = dos_call(0x48, r); // allocate memory
    if (r.carry()) {
        error_ = VoiceError::no_memory;
        dos_error_ = r.ax;
        return error();
    }
    segment_ = r.ax;
    buffer_bytes_ = static_cast<std::uint32_t>(units) * UNIT_BYTES;
    saved_vector_ = machine_.vector(irq_vector(irq_line_));
    machine_.set_vector(irq_vector(irq_line_), [this](Registers&) {
        SoundCard* c = card();
        // Time is taken from when the interrupt was due rather than from when it is handled, so a
        // late delivery does not shift the schedule.
        service(c != nullptr ? c->interrupt_due_ns() : machine_.clock().peek_ns());
    });
    signal_hold_ = machine_.shutdown().hold_signals(SignalHold::end_and_break);
    installed_ = true;
    return 0;
}

void VoiceDriver::speaker(bool on)
{
    // The port base is known only once init has read it.
    if (!installed_) {
        return;
    }
    machine_.port_out(static_cast<std::uint16_t>(base_port_ + DSP_COMMAND),
                      on ? DSP_SPEAKER_ON : DSP_SPEAKER_OFF);
}

// Rounds up, so that an interrupt timed with it does not come before the last frame is over: 1
// frame at 22050 Hz gives 45352 ns, not 45351.
std::uint64_t VoiceDriver::frames_ns(std::uint64_t frames) const
{
    std::uint64_t rate = device_format_.rate_hz;
    return (frames * 1'000'000'000u + rate - 1) / rate;
}

std::uint16_t VoiceDriver::play_handle(std::uint16_t handle)
{
    // A voice that is playing is left alone; the caller has to stop it first.
    if (state_ != State::idle) {
        error_ = VoiceError::busy;
        dos_error_ = 0;
        return error();
    }
    if (!installed_) {
        // No buffer to read into; no DOS call failed.
        error_ = VoiceError::no_memory;
        dos_error_ = 0;
        return error();
    }
    write_status(0);
    // A return of 0 does not mean that a voice plays: a short file, an absent card or a refused
    // format also return 0 and leave this false.
    voice_started_ = false;
    SoundCard* c = card();
    if (c != nullptr && c->host().is_open()) {
        // A voice that ran to its end leaves the device open, since finish does not close it.
        c->host().close();
    }
    input_ =
        std::make_unique<DosInput>(handle, segment_, static_cast<std::uint16_t>(buffer_bytes_ / 2));
    decoder_ = std::make_unique<VocDecoder>(*input_);
    converter_.reset();
    markers_.clear();
    device_frames_ = 0;

    switch (decoder_->read_header()) {
    case VocHeader::failed: {
        VoiceError e = input_->error();
        error_ = e;
        dos_error_ = input_->dos_error();
        decoder_.reset();
        input_.reset();
        return error();
    }
    case VocHeader::short_file: return 0; // no voice; voice_status stays 0
    case VocHeader::invalid:
        error_ = VoiceError::invalid_header;
        dos_error_ = 0;
        return error();
    case VocHeader::ok: break;
    }
    if (c == nullptr || !c->answers()) {
        return 0; // no card to play on: no voice
    }
    if (!open_device()) {
        if (input_->failed()) {
            fail_from_input();
            return error();
        }
        return 0; // nothing to play, or a format the host refuses: no voice
    }

    std::uint64_t now = machine_.clock().peek_ns();
    now = fill(now);
    // This also catches a read that failed while open_device decoded the first frames, so no voice
    // is reported as started after an error.
    if (input_->failed()) {
        fail_from_input();
        c->host().close();
        state_ = State::idle;
        return error();
    }
    // Set before the markers are posted: a marker at frame 0 is due at once, and its value must
    // replace this one rather than be overwritten by it.
    write_status(0xFFFF); // output runs
    voice_started_ = true;
    post_markers(now);
    schedule(next_interrupt_ns(now));
    return 0;
}

bool VoiceDriver::open_device()
{
    // The scan reads through the same handle and buffer; the decoder then
    // starts again from the header.
    VocScan scan;
    {
        VocDecoder scanner(*input_);
        if (scanner.read_header() != VocHeader::ok) {
            return false;
        }
        scan = scanner.scan();
    }
    if (scan.failed || !scan.any || decoder_->read_header() != VocHeader::ok) {
        return false;
    }
    device_format_ = scan.widest;
    if (scan.many_rates) {
        device_format_.bits = 16; // resampled frames keep their precision
    }
    converter_ = std::make_unique<SampleConverter>(device_format_);
    // The first frames are ready before the device opens, so that its output
    // starts with them and not with a buffer of silence.
    state_ = State::playing;
    // One step may yield no frames, for instance when it only reports a change of format, so this
    // repeats until there is output or the voice has ended.
    while (out_.empty() && state_ == State::playing) {
        decode_step(std::min(DECODE_FRAMES, ahead_frames()));
    }
    if (!host().open(device_format_)) {
        state_ = State::idle;
        // Frames left here would be queued at the start of the next voice.
        out_.clear();
        return false;
    }
    return true;
}

// Makes one decoder call and appends the converted frames to out_; the caller queues them. The end
// of the voice or a failure turns playing into draining, so what is already decoded still plays.
void VoiceDriver::decode_step(std::size_t max_frames)
{
    decoded_.clear();
    new_markers_.clear();
    VocDecoder::Status status = decoder_->decode(max_frames, decoded_, new_markers_);
    converter_->convert(decoded_, out_);
    for (const VocMarker& m : new_markers_) {
        // Marker frames count from the start of the current format, so they are mapped to device
        // frames before begin_format restarts that count.
        markers_.push_back(PendingMarker{converter_->device_frame(m.frame), m.value});
    }
    switch (status) {
    case VocDecoder::Status::more: break;
    case VocDecoder::Status::format_change:
        decoder_->begin_format();
        converter_->begin(decoder_->format(), out_);
        break;
    case VocDecoder::Status::failed:
        fail_from_input();
        converter_->finish(out_);
        state_ = State::draining;
        break;
    case VocDecoder::Status::ended:
        converter_->finish(out_);
        state_ = State::draining;
        break;
    }
}

void VoiceDriver::fail_from_input()
{
    error_ = input_->error();
    dos_error_ = input_->dos_error();
}

void VoiceDriver::queue_out(std::uint64_t now_ns)
{
    if (!out_.empty()) {
        host().queue(out_, now_ns);
        // This running total is the scale on which marker positions are compared, so every frame
        // queued has to be counted here.
        device_frames_ += out_.size() / device_format_.frame_bytes();
        out_.clear();
    }
}

std::size_t VoiceDriver::ahead_frames() const
{
    return static_cast<std::size_t>(std::uint64_t{device_format_.rate_hz} * AHEAD_MS / 1000);
}

// Tops the queue up to ahead_frames and returns the time as it stands afterwards, which callers
// must use in place of the one they passed.
std::uint64_t VoiceDriver::fill(std::uint64_t now_ns)
{
    AudioHost& device = host();
    // The driver's own DOS reads take time too: the device drains meanwhile.
    const std::uint64_t started_ns = machine_.clock().peek_ns();
    auto now = [&] { return now_ns + (machine_.clock().peek_ns() - started_ns); };
    // Frames that open_device decoded before the device was open go out first.
    queue_out(now_ns);
    const std::size_t target = ahead_frames();
    while (state_ == State::playing) {
        std::size_t queued = device.queued_frames(now());
        if (queued >= target) {
            return now();
        }
        // Frames of the block's own rate that fill what is missing.
        std::uint64_t rate =
            decoder_->has_format() ? decoder_->format().rate_hz : device_format_.rate_hz;
        // Rounded up so that a step asks for at least one frame. With 1001 device frames missing
        // at 44100 Hz and a block at 11025 Hz, that is 251 frames.
        std::uint64_t missing =
            (std::uint64_t{target - queued} * rate + device_format_.rate_hz - 1) /
            device_format_.rate_hz;
        decode_step(static_cast<std::size_t>(std::min<std::uint64_t>(DECODE_FRAMES, missing)));
        queue_out(now());
    }
    return now();
}

void VoiceDriver::post_markers(std::uint64_t now_ns)
{
    AudioHost& device = host();
    // Frames played are those queued less those still waiting: 5000 queued with 1200 waiting gives
    // 3800, so markers at 3000 and 3800 are due and one at 3801 waits. When several are due, the
    // last one's value remains.
    std::uint64_t played =
        device_frames_ - std::min<std::uint64_t>(device_frames_, device.queued_frames(now_ns));
    while (!markers_.empty()) {
        const PendingMarker& m = markers_.front();
        // On a closed device no further frame will play, so the remaining markers are all written
        // now.
        if (device.is_open() && m.frame > played) {
            return;
        }
        write_status(m.value);
        markers_.pop_front();
    }
}

// Picks the earliest of the regular interval, the next marker and, while draining, the end of the
// queue.
std::uint64_t VoiceDriver::next_interrupt_ns(std::uint64_t now_ns)
{
    std::uint64_t next = now_ns + INTERRUPT_NS;
    AudioHost& device = host();
    if (!device.is_open()) {
        return now_ns + MIN_WAIT_NS;
    }
    std::uint64_t queued = device.queued_frames(now_ns);
    if (state_ == State::draining) {
        next = std::min(next, now_ns + frames_ns(queued));
    }
    if (!markers_.empty()) {
        std::uint64_t played = device_frames_ - std::min(device_frames_, queued);
        std::uint64_t frame = markers_.front().frame;
        next = std::min(next, now_ns + frames_ns(frame > played ? frame - played : 0));
    }
    // An overdue marker or an empty queue gives a wait of 0; the extra nanosecond keeps the next
    // interrupt later than this one.
    return std::max(next, now_ns + 1);
}

// Keeps at most one interrupt pending by cancelling the earlier one.
void VoiceDriver::schedule(std::uint64_t due_ns)
{
    SoundCard* c = card();
    if (c == nullptr) {
        return;
    }
    if (interrupt_pending_) {
        machine_.events().cancel(interrupt_id_);
    }
    interrupt_id_ = c->raise_interrupt_at(due_ns);
    interrupt_pending_ = true;
}

void VoiceDriver::service(std::uint64_t now_ns)
{
    // The pending interrupt has now fired, so schedule must not cancel its id.
    interrupt_pending_ = false;
    if (state_ == State::idle) {
        return;
    }
    // DOS is not reentrant: refills wait while it is busy and come back soon.
    // Markers and the wind-up call no DOS and go on.
    bool dos_busy = machine_.dos_busy();
    if (!dos_busy) {
        now_ns = fill(now_ns);
    }
    post_markers(now_ns);
    bool drained = !host().is_open() || host().queued_frames(now_ns) == 0;
    if (state_ == State::draining && drained) {
        finish();
        return;
    }
    std::uint64_t next = next_interrupt_ns(now_ns);
    if (dos_busy) {
        next = std::min(next, now_ns + DOS_BUSY_RETRY_NS);
    }
    schedule(next);
}

void VoiceDriver::finish()
{
    // Stop taking the card's interrupts first, then report the end.
    if (interrupt_pending_) {
        machine_.events().cancel(interrupt_id_);
        interrupt_pending_ = false;
    }
    state_ = State::idle;
    markers_.clear();
    // Cleared last: a program that sees 0 may start the next voice, and by then the state is idle.
    write_status(0);
}

void VoiceDriver::stop()
{
    if (state_ == State::idle) {
        return;
    }
    // Closing the device drops what is still queued, where a natural end lets it play out.
    if (SoundCard* c = card()) {
        c->host().close();
    }
    finish();
}

void VoiceDriver::terminate()
{
    if (!installed_) {
        return;
    }
    // Playback ends before the buffer is freed, so no refill can read into memory that DOS has
    // taken back.
    stop();
    speaker(false);
    // stop returns early when idle, so the device of a voice that ended by itself is closed here.
    if (SoundCard* c = card(); c != nullptr && c->host().is_open()) {
        c->host().close();
    }
    Registers r;
    r.es = segment_;
    dos_call(0x49, r); // free memory
    machine_.set_vector(irq_vector(irq_line_), std::move(saved_vector_));
    saved_vector_ = {};
    machine_.shutdown().release_signals(signal_hold_);
    signal_hold_ = 0;
    decoder_.reset();
    input_.reset();
    installed_ = false;
}

void voice_driver_set_status_word(SegOff address)
{
    driver().set_status_word(address);
}

std::uint16_t voice_driver_init(std::uint16_t units_of_4k)
{
    return driver().init(units_of_4k);
}

void voice_driver_speaker(std::uint16_t on)
{
    driver().speaker(on != 0);
}

// The handle's bits pass unchanged, so -1 reaches DOS as 0xFFFF.
std::uint16_t voice_driver_play_handle(std::int16_t dos_handle)
{
    return driver().play_handle(static_cast<std::uint16_t>(dos_handle));
}

void voice_driver_stop()
{
    driver().stop();
}

void voice_driver_terminate()
{
    driver().terminate();
}

std::uint16_t voice_driver_error()
{
    return driver().error();
}

std::uint16_t voice_driver_dos_error()
{
    return driver().dos_error();
}

bool voice_driver_started()
{
    return driver().voice_started();
}

} // namespace tandemix::platform
