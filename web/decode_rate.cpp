// SPDX-License-Identifier: MIT
#include "web/decode_rate.h"

#include "anim/fli.h"
#include "anim/reader.h"
#include "anim_flc/flc.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "sys/dos.h"
#include "sys/far.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "web/flc_show.h"

#include <chrono>
#include <memory>
#include <string_view>

namespace tandemix::web {

namespace {

// Times repeated full reads of one animation file and counts the records decoded. The file's magic
// picks between two loops of the same shape: an FLC is decoded onto a flc::Image, anything else
// goes through anim_open and anim_read_frame inside a Machine that lives for the one call. Each
// pass opens the file anew, so opening is part of the measured time. The first failure ends the
// passes and sets the count to 0, while the seconds keep the time spent.
DecodeRate measure_flc(const char* path, int passes)
{
    DecodeRate rate;
    bool ok = true;
    flc::Image image;
    auto start = std::chrono::steady_clock::now();
    for (int p = 0; ok && p < passes; ++p) {
        flc::File file;
        ok = open_flc(path, file) == flc::Result::OK &&
             std::uint64_t{file.header.width} * file.header.height <= FLC_MOST_PIXELS;
        if (!ok) {
            break;
        }
        flc::start_image(file, image);
        // A header count of 12 gives 13 reads, the ring frame last; a count of 0 still reads one
        // record.
        std::uint32_t records = file.header.frames == 0 ? 1u : file.header.frames + 1u;
        for (std::uint32_t i = 0; ok && i < records; ++i) {
            ok = flc::read_frame(file, image) == flc::Result::OK;
            rate.frames += ok ? 1 : 0;
        }
    }
    rate.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        rate.frames = 0;
    }
    return rate;
}

} // namespace

DecodeRate measure_decode_rate(const char* path, int passes)
{
    if (is_flc_file(path)) {
        return measure_flc(path, passes);
    }
    platform::Machine machine({}, std::make_unique<platform::VirtualClock>());
    // The mem_, scr_ and anim_ calls below take no machine argument, so the scope has to stand
    // before the first of them.
    platform::Machine::Scope scope(machine);
    FarPtr name = mem_alloc_text(std::string_view(path));
    FarPtr screen = scr_alloc_frame();
    DecodeRate rate;
    bool ok = !ptr_is_null(name) && !ptr_is_null(screen);
    // Real time, not the machine's virtual clock; it starts after the machine and buffers are set
    // up, so their cost stays out of the figure.
    auto start = std::chrono::steady_clock::now();
    for (int p = 0; ok && p < passes; ++p) {
        LocalRecord<AnimHeader> header;
        ResultCode handle = anim_open(name, header.far());
        if (handle < 0) {
            ok = false;
            break;
        }
        std::uint32_t records = header->frames == 0 ? 1u : header->frames + 1u;
        for (std::uint32_t i = 0; ok && i < records; ++i) {
            ok = anim_read_frame(handle, screen, 0) == RC_OK;
            rate.frames += ok ? 1 : 0;
        }
        // Reached after a failed read too, so an opened handle is closed either way.
        sys_close(handle);
    }
    rate.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        rate.frames = 0;
    }
    scr_free(screen);
    mem_free(name);
    return rate;
}

} // namespace tandemix::web
