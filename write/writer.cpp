// SPDX-License-Identifier: MIT
// A file as the writer leaves it:
//
//   created   header (size 128, frames 0, flags 0)
//   appended  header as created, then frames 1 to N
//   finished  header (size = the file's length, frames N, flags 3), frames 1
//             to N, then the ring frame that turns frame N back into frame 1
//
// Each frame is built whole in a work buffer of MAX_FRAME_BYTES taken for the
// call and leaves in one sys_transfer. Before it the handle's position is
// checked against the header's `size`: the two agree after every complete
// write, so a disagreement means that a write came short before (the header
// counts a frame the file lacks) or that the position was moved, and
// appending there would leave frames where no reader finds them.
#include "write/writer.h"

#include "anim/fli.h"
#include "anim/reader.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "write/compress.h"

namespace tandemix {

namespace {

constexpr std::uint16_t HEADER_BYTES = sizeof(AnimHeader);

// DOS positions are 32 bits without a sign, as the header's size is: only
// -1 is the failure, so that a file goes past 2 GiB up to what its size counts.
constexpr std::int32_t NO_POSITION = -1;

// True when the handle stands at the end that the header counts.
bool at_counted_end(std::int16_t handle, const AnimHeader* h)
{
    std::int32_t position = sys_tell(handle);
    return position != NO_POSITION && static_cast<std::uint32_t>(position) == h->size;
}

} // namespace

ResultCode anim_create(FarPtr name, FarPtr header, std::int16_t speed)
{
    std::int16_t handle = sys_create(name);
    if (handle == 0) {
        return RC_CANT_CREATE;
    }
    mem_zero(header, HEADER_BYTES);
    AnimHeader* h = far_record<AnimHeader>(header);
    h->size = HEADER_BYTES;
    h->magic = FLI_FILE_MAGIC;
    h->width = SCREEN_WIDTH;
    h->height = SCREEN_HEIGHT;
    h->depth = 8;
    h->speed = speed;
    if (sys_transfer(handle, header, HEADER_BYTES, SYS_WRITE) != HEADER_BYTES) {
        // A file shorter than its header is no animation; it does not stay.
        sys_close(handle);
        sys_delete(name);
        return RC_SHORT_WRITE;
    }
    return handle;
}

ResultCode anim_write_frame(std::int16_t handle, FarPtr header, FarPtr screen, FarPtr previous)
{
    std::uint16_t kind = far_record<AnimHeader>(header)->frames == 0 ? FLI_BRUN : FLI_LC;
    return anim_append_frame(handle, header, screen, previous, kind, 1);
}

ResultCode anim_append_frame(std::int16_t handle, FarPtr header, FarPtr screen, FarPtr previous,
                             std::uint16_t kind, std::uint16_t count)
{
    if (ptr_is_null(screen)) {
        return RC_NO_MEMORY;
    }
    // The compressor takes 64,000 pixels from each Screen whatever its shape.
    if (!anim_screen_fits(screen) || (!ptr_is_null(previous) && !anim_screen_fits(previous))) {
        return RC_WRONG_RES;
    }
    AnimHeader* h = far_record<AnimHeader>(header);
    // Past 65,535 the count would come back to 0 and claim an empty file.
    if (static_cast<std::uint32_t>(h->frames) + count > ANIM_MAX_FRAMES) {
        return RC_SHORT_WRITE;
    }
    if (!at_counted_end(handle, h)) {
        return RC_SHORT_WRITE;
    }
    FarPtr buffer = mem_alloc(MAX_FRAME_BYTES);
    if (ptr_is_null(buffer)) {
        return RC_NO_MEMORY;
    }
    const Screen* s = far_record<Screen>(screen);
    FarPtr prev_pixels = FAR_NULL;
    FarPtr prev_palette = FAR_NULL;
    if (!ptr_is_null(previous)) {
        const Screen* p = far_record<Screen>(previous);
        prev_pixels = p->pixels;
        prev_palette = p->palette;
    }
    std::uint32_t length =
        anim_compress_frame(buffer, prev_pixels, prev_palette, s->pixels, s->palette, kind);
    // A file past 4 GiB would have a size that its header cannot count: the
    // frame is not written.
    if (length > 0xFFFFFFFFu - h->size) {
        mem_free(buffer);
        return RC_SHORT_WRITE;
    }
    std::int32_t written =
        sys_transfer(handle, buffer, static_cast<std::int32_t>(length), SYS_WRITE);
    ResultCode result = written < static_cast<std::int32_t>(length) ? RC_SHORT_WRITE : RC_OK;
    mem_free(buffer);
    // Counted whatever the write gave: the header says what the file should hold.
    h->size += length;
    h->frames = static_cast<std::uint16_t>(h->frames + count);
    return result;
}

ResultCode anim_finish(std::int16_t handle, FarPtr header, FarPtr last_screen, FarPtr work_screen)
{
    if (ptr_is_null(work_screen)) {
        return RC_NO_MEMORY;
    }
    // Frame 1 must come back whole into the work screen, and the ring frame
    // compares it with the last one.
    if (!anim_screen_fits(work_screen) ||
        (!ptr_is_null(last_screen) && !anim_screen_fits(last_screen))) {
        return RC_WRONG_RES;
    }
    AnimHeader* h = far_record<AnimHeader>(header);
    std::int32_t end = sys_tell(handle);
    if (end == NO_POSITION) {
        return RC_SEEK_FAILED;
    }
    if (static_cast<std::uint32_t>(end) != h->size) {
        return RC_SHORT_WRITE;
    }
    if (sys_seek(handle, HEADER_BYTES, 0) < 0) {
        return RC_SEEK_FAILED;
    }
    ResultCode read = anim_read_frame(handle, work_screen, 0);
    if (read < 0) {
        // Back to the end, so that the file can still take frames or a finish.
        sys_seek(handle, 0, 2);
        return read;
    }
    // Back to the end from the end: a seek from the start takes a signed
    // offset, which reaches no further than 2 GiB. The file ends where the
    // handle stood: every frame was appended there.
    if (sys_seek(handle, 0, 2) == NO_POSITION) {
        return RC_SEEK_FAILED;
    }
    ResultCode ring = anim_append_frame(handle, header, work_screen, last_screen, FLI_LC, 0);
    if (ring < 0) {
        return ring;
    }
    if (sys_seek(handle, 0, 0) < 0) {
        return RC_SEEK_FAILED;
    }
    h->flags = FLI_FINISHED;
    if (sys_transfer(handle, header, HEADER_BYTES, SYS_WRITE) != HEADER_BYTES) {
        return RC_SHORT_WRITE;
    }
    return RC_OK;
}

} // namespace tandemix
