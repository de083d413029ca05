// SPDX-License-Identifier: MIT
#include "anim/reader.h"

#include "anim/decode.h"
#include "anim/fli.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"

namespace tandemix {

// Turns an FLI file into drawn frames by sequential reads alone. anim_open leaves the position
// just past the file header; each anim_read_frame call then takes one record, its header first,
// then its body into a temporary far-heap block for anim_decode_frame. Nothing here seeks, so a
// frame refused after its header was read leaves the position inside that record.
ResultCode anim_open(FarPtr path, FarPtr header)
{
    std::int16_t handle = sys_open(path, 0);
    if (handle == 0) {
        return RC_NOT_FOUND;
    }
    std::int32_t got = sys_transfer(handle, header, FLI_HEADER_BYTES, SYS_READ);
    if (got < static_cast<std::int32_t>(FLI_HEADER_BYTES) ||
        far_record<AnimHeader>(header)->magic != FLI_FILE_MAGIC) {
        sys_close(handle);
        return RC_BAD_TYPE;
    }
    return handle;
}

bool anim_screen_fits(FarPtr screen)
{
    const Screen& s = *far_record<Screen>(screen);
    // The last test keeps the image from wrapping in its segment: 65,536 - 64,000 allows a pixel
    // offset of at most 1,536.
    return s.width == static_cast<std::int16_t>(FLI_WIDTH) &&
           s.height == static_cast<std::int16_t>(FLI_HEIGHT) &&
           s.row_bytes == static_cast<std::int16_t>(FLI_WIDTH) &&
           s.pixel_bytes >= static_cast<std::int32_t>(FLI_WIDTH * FLI_HEIGHT) &&
           0x10000u - s.pixels.offset >= std::uint32_t{FLI_WIDTH} * FLI_HEIGHT;
}

bool anim_frame_size_fits(std::uint32_t size)
{
    // The lower bound comes first because the unsigned subtraction would wrap for sizes under 16.
    return size >= FLI_FRAME_HEADER_BYTES && size - FLI_FRAME_HEADER_BYTES <= ANIM_BODY_LIMIT;
}

ResultCode anim_read_frame(std::int16_t handle, FarPtr screen, std::uint16_t to_display,
                           const FrameObserver* observer)
{
    if (!anim_screen_fits(screen)) {
        return RC_WRONG_RES;
    }
    LocalRecord<FrameHeader> frame;
    if (sys_transfer(handle, frame.far(), FLI_FRAME_HEADER_BYTES, SYS_READ) <
        static_cast<std::int32_t>(FLI_FRAME_HEADER_BYTES)) {
        return RC_SHORT_READ;
    }
    if (observer != nullptr && observer->frame != nullptr) {
        observer->frame(observer->context, *frame);
    }
    if (frame->magic != FLI_FRAME_MAGIC) {
        return RC_DAMAGED;
    }
    // Tested before the subtraction below, which turns a size of 10 into 0xFFFFFFFA.
    bool fits = anim_frame_size_fits(frame->size);
    // From here on `size` holds the body's length alone, the form the decoder takes.
    frame->size -= FLI_FRAME_HEADER_BYTES;
    auto body_bytes = static_cast<std::int32_t>(frame->size);
    if (body_bytes == 0) {
        return RC_OK;
    }
    if (!fits) {
        return RC_NO_MEMORY;
    }
    // The cast loses nothing, as `fits` limits the body to 0xFFFF bytes.
    FarPtr body = mem_alloc(static_cast<std::uint16_t>(body_bytes));
    if (ptr_is_null(body)) {
        return RC_NO_MEMORY;
    }
    if (sys_transfer(handle, body, body_bytes, SYS_READ) < body_bytes) {
        mem_free(body);
        return RC_SHORT_READ;
    }
    // The decoder returns no result, so a chunk that stops early still gives RC_OK.
    anim_decode_frame(screen, frame.far(), body, to_display, observer);
    mem_free(body);
    return RC_OK;
}

ResultCode anim_show_frame(std::int16_t handle)
{
    return anim_read_frame(handle, vga_screen(), 1);
}

} // namespace tandemix
