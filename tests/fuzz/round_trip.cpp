// SPDX-License-Identifier: MIT
#include "tests/fuzz/round_trip.h"

#include "anim/decode.h"
#include "anim/fli.h"
#include "anim/reader.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "tests/fuzz/film.h"
#include "write/writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace tandemix::fuzz {

namespace {

// Draws a film from the input bytes, writes it to a file through the writer, then reads it back
// and compares. Two screens take turns as current and previous picture while writing; a third
// receives the decoded frames, with callbacks judging each chunk on the way. The machine and its
// screens live on between inputs, so the entry point compares the blocks in use and looks for open
// files at the end. The first fault found is returned as text.
constexpr std::uint32_t PIXELS = FILM_WIDTH * FILM_HEIGHT;
constexpr std::uint32_t PALETTE = 768;

using Picture = FilmPicture;

// One machine and its blocks for every input: building them per input would
// cost more than most inputs. Each input is checked to leave nothing behind.
struct Bench {
    platform::Machine machine{{}, std::make_unique<platform::VirtualClock>(0, 1000)};
    FarPtr header{}, screens[2]{}, work{}, back{};

    // The constructor enters the machine's scope itself, since the allocations need a current
    // machine and round_trip_one enters its own only after the bench is built. A failed allocation
    // is not reported here but by ready().
    Bench()
    {
        platform::Machine::Scope scope(machine);
        header = mem_alloc(FLI_HEADER_BYTES);
        for (FarPtr& screen : screens) {
            screen = scr_alloc_frame();
        }
        work = scr_alloc_frame();
        back = scr_alloc_frame();
    }
    bool ready() const
    {
        return !ptr_is_null(header) && !ptr_is_null(screens[0]) && !ptr_is_null(screens[1]) &&
               !ptr_is_null(work) && !ptr_is_null(back);
    }
};

// The Screen record is copied only for its two far pointers; the picture goes into the buffers
// they already point to.
void show(FarPtr screen, const Picture& picture)
{
    const Screen s = *far_record<Screen>(screen);
    std::memcpy(far_bytes(s.pixels, PIXELS), picture.pixels.data(), PIXELS);
    std::memcpy(far_bytes(s.palette, PALETTE), picture.palette.data(), PALETTE);
}

bool shows(FarPtr screen, const Picture& picture)
{
    const Screen s = *far_record<Screen>(screen);
    return std::memcmp(far_bytes(s.pixels, PIXELS), picture.pixels.data(), PIXELS) == 0 &&
           std::memcmp(far_bytes(s.palette, PALETTE), picture.palette.data(), PALETTE) == 0;
}

// The film needs at least one frame, because the finishing step takes the screen of the last one.
// The handle is closed on success and on failure alike, as round_trip_one counts open files.
std::string write_film(Bench& b, FarPtr name, const Film& film)
{
    ResultCode handle = anim_create(name, b.header, film.speed);
    if (handle <= 0) {
        return "anim_create gave " + std::to_string(handle);
    }
    for (std::size_t i = 0; i < film.frames; ++i) {
        // Pictures alternate between the screens so that the previous one is still intact in the
        // other: picture 3 goes to screen 1 while screen 0 holds picture 2. The first has no
        // predecessor and passes FAR_NULL.
        FarPtr screen = b.screens[i % 2];
        show(screen, film.pictures[i]);
        ResultCode r =
            anim_write_frame(handle, b.header, screen, i == 0 ? FAR_NULL : b.screens[(i + 1) % 2]);
        if (r != RC_OK) {
            sys_close(handle);
            return "anim_write_frame of frame " + std::to_string(i + 1) + " gave " +
                   std::to_string(r);
        }
    }
    // The last picture is in screen (frames - 1) % 2, for 3 frames screen 0. From 3 frames on,
    // neither screen still holds the first picture.
    ResultCode r = anim_finish(handle, b.header, b.screens[(film.frames - 1) % 2], b.work);
    sys_close(handle);
    return r == RC_OK ? "" : "anim_finish gave " + std::to_string(r);
}

// What the reader and decoder show of one frame record the writer made: every
// chunk found whole within the frame and decoded complete, in the order and
// of the kinds that the writer makes (a complete first frame of COLOR and
// BRUN or COPY; later ones of COLOR and LC or COPY, each left out when
// nothing changed), each but BRUN ending at an even offset.
struct Watch {
    bool first = false; // frame 1, which is complete
    FrameHeader header{};
    // Counts chunks as they are met, for comparison with the header's own count once the read is
    // over.
    std::int32_t found = 0;
    bool pixels = false; // a pixel chunk came
    std::string fault;
};

void seen_header(void* context, const FrameHeader& header)
{
    static_cast<Watch*>(context)->header = header;
}

// Called for each chunk and once more with CHUNK_END. After the first fault it does nothing, so
// later consequences do not hide the cause.
void seen_chunk(void* context, const FrameChunk& chunk, DecodeStop stop)
{
    Watch& w = *static_cast<Watch*>(context);
    if (!w.fault.empty()) {
        return;
    }
    if (chunk.step == CHUNK_END) {
        if (chunk.rest != 0) {
            // Two chunks with a pixel chunk among them must be COLOR then pixels: the rules below
            // allow COLOR only at index 0 and only one pixel chunk.
            w.fault = std::to_string(chunk.rest) + " bytes after the last chunk";
        } else if (w.first && !(w.found == 2 && w.pixels)) {
            w.fault = "frame 1 is not a COLOR chunk and a pixel chunk";
        }
        return;
    }
    std::string at = "chunk " + std::to_string(chunk.place.index + 1) + ": ";
    if (chunk.step != CHUNK_FOUND) {
        w.fault = at + "the walk ended with step " + std::to_string(chunk.step);
        return;
    }
    ++w.found;
    std::uint16_t type = chunk.header.type;
    bool colour = type == FLI_COLOR && chunk.place.index == 0;
    // COPY may come in any frame, BRUN only in frame 1 and LC only in later ones. The test against
    // `w.pixels` refuses a second pixel chunk.
    bool pixel_kind = type == FLI_COPY || type == (w.first ? FLI_BRUN : FLI_LC);
    if (!colour && !(pixel_kind && !w.pixels)) {
        w.fault = at + "kind " + std::to_string(type) + " out of place";
    } else if (stop != DECODE_COMPLETE) {
        w.fault = at + "decodes with stop " + std::to_string(stop);
    } else if (chunk.header.size != chunk.size || chunk.size > chunk.rest) {
        w.fault = at + "size " + std::to_string(chunk.header.size) + " is not within the frame";
    } else if (type != FLI_BRUN &&
               (FLI_FRAME_HEADER_BYTES + chunk.place.offset + chunk.size) % 2 != 0) {
        w.fault = at + "ends at an odd offset";
    } else if (type == FLI_COPY && chunk.size != FLI_CHUNK_HEADER_BYTES + ANIM_IMAGE_BYTES) {
        w.fault = at + "a COPY chunk of size " + std::to_string(chunk.size);
    } else if (w.first && colour && chunk.size != 778) {
        w.fault = at + "frame 1's COLOR chunk has size " + std::to_string(chunk.size);
    }
    w.pixels = w.pixels || type != FLI_COLOR;
}

std::string read_film(Bench& b, FarPtr name, const Film& film)
{
    // The header is read into a record of its own, not the one the writer filled, so the checks
    // see what reached the file.
    LocalRecord<AnimHeader> header;
    ResultCode handle = anim_open(name, header.far());
    if (handle <= 0) {
        return "anim_open gave " + std::to_string(handle);
    }
    // Seeking to the end gives the file's length; the second seek returns to the first frame
    // record, where the reads must start.
    std::int32_t end = sys_seek(handle, 0, 2);
    sys_seek(handle, FLI_HEADER_BYTES, 0);
    const AnimHeader& h = *header;
    bool reserved_zero = std::all_of(std::begin(h.reserved), std::end(h.reserved),
                                     [](std::uint8_t v) { return v == 0; });
    std::string fault;
    if (h.size != static_cast<std::uint32_t>(end) || h.frames != film.frames ||
        h.width != FLI_WIDTH || h.height != FLI_HEIGHT || h.depth != FLI_DEPTH ||
        h.flags != FLI_FINISHED || h.speed != film.speed || !reserved_zero) {
        fault = "the finished header is wrong";
    }
    // Frames 1 to N, then the ring frame, which must show frame 1 again.
    for (std::size_t i = 0; fault.empty() && i <= film.frames; ++i) {
        std::string which = i == film.frames ? "the ring frame" : "frame " + std::to_string(i + 1);
        Watch watch;
        watch.first = i == 0;
        const FrameObserver observer{&watch, seen_header, seen_chunk};
        ResultCode r = anim_read_frame(handle, b.back, 0, &observer);
        if (r != RC_OK) {
            fault = which + ": read gave " + std::to_string(r);
        } else if (!watch.fault.empty()) {
            fault = which + ": " + watch.fault;
        } else if (watch.found != watch.header.chunks) {
            fault = which + ": " + std::to_string(watch.found) + " chunks of " +
                    std::to_string(watch.header.chunks) + " decoded";
        } else if (!shows(b.back, film.pictures[i % film.frames])) {
            fault = which + " does not come back bit for bit";
        }
    }
    // One more read must come up short, with the handle standing at the end found above.
    if (fault.empty() &&
        (anim_read_frame(handle, b.back, 0) != RC_SHORT_READ || sys_tell(handle) != end)) {
        fault = "something follows the ring frame";
    }
    sys_close(handle);
    return fault;
}

} // namespace

std::string round_trip_one(const std::uint8_t* data, std::size_t size, const std::string& file)
{
    static Bench b;
    platform::Machine& m = b.machine;
    platform::Machine::Scope scope(m);
    if (!b.ready()) {
        return "no memory for the bench";
    }
    // Counted after the bench is built and before the name is allocated: the bench's blocks belong
    // to the baseline, and the name must be freed before the count is compared.
    std::size_t blocks = m.dos_memory().blocks_in_use();
    FarPtr name = mem_alloc_text(file);
    if (ptr_is_null(name)) {
        return "no memory for the file's name";
    }
    // The same Film serves every input, so film_of must set everything that writing and reading
    // use.
    static Film film;
    film_of(data, size, film);
    std::string fault = write_film(b, name, film);
    if (fault.empty()) {
        fault = read_film(b, name, film);
    }
    mem_free(name);
    // The leak checks run only when there is no fault yet, so the first one is what gets reported.
    if (fault.empty() && m.dos_memory().blocks_in_use() != blocks) {
        fault = "a block stayed allocated";
    }
    if (fault.empty() && m.dos().open_files() != 0) {
        fault = "a file handle stayed open";
    }
    return fault;
}

} // namespace tandemix::fuzz
