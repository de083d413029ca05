// SPDX-License-Identifier: MIT
#include "tools/fli/png.h"

#include "tools/fli/output_rules.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace tandemix::fli {

namespace {

// Where libpng's failures go: its message, the errno of a failed write, and
// the jump back (libpng reports errors by longjmp).
struct PngWrite {
    std::FILE* file = nullptr;
    // Stays 0 when libpng itself gave up rather than the file; write_any then reports `text`
    // instead of a system error.
    int error = 0;
    char text[200] = {};
    std::jmp_buf jump{};
};

void failed(png_structp png, png_const_charp message)
{
    // libpng requires an error handler that does not return. The message is copied first, cut to
    // 199 characters, because it may stand in a buffer that the jump abandons.
    auto* w = static_cast<PngWrite*>(png_get_error_ptr(png));
    std::snprintf(w->text, sizeof w->text, "%s", message);
    std::longjmp(w->jump, 1);
}

// Warnings are dropped here; without a handler libpng would print them on standard error.
void warned(png_structp, png_const_charp) {}

void write_bytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* w = static_cast<PngWrite*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, w->file) != length) {
        // errno is saved before png_error, which jumps out through failed() and does not come back
        // here.
        w->error = errno;
        png_error(png, "write failed");
    }
}

void flush_bytes(png_structp png)
{
    auto* w = static_cast<PngWrite*>(png_get_io_ptr(png));
    // stdio buffers the writes, so a full disk may show only when the buffer is flushed.
    if (std::fflush(w->file) != 0) {
        w->error = errno;
        png_error(png, "write failed");
    }
}

} // namespace

ToolFailure write_png(const std::string& path, const std::uint8_t* pixels,
                      const std::uint8_t* palette, const FramesMarks& marks)
{
    std::uint8_t colours[768];
    for (int i = 0; i < 768; ++i) {
        // Spreads 0 to 63 over the full 0 to 255: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 =
        // 130.
        colours[i] = scale_colour(palette[i]);
    }
    return write_png_image(path, 320, 200, pixels, colours, marks);
}

namespace {

// An indexed picture with `palette`, or RGB where `palette` is null.
ToolFailure write_any(const std::string& path, std::uint32_t width, std::uint32_t height,
                      const std::uint8_t* pixels, const std::uint8_t* palette,
                      const FramesMarks& marks)
{
    SafeOutput output(path, tool_rules());
    if (output.problem()) {
        return output_failure(path, output.problem());
    }
    PngWrite w;
    // The "x" makes fopen fail when the name exists already, so no other file is overwritten.
    w.file = std::fopen(output.temp().c_str(), "wbx");
    if (w.file == nullptr) {
        return ToolFailure(ToolError::png_write_failed, path, output_text(write_problem(errno)));
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, failed, warned);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    // A null `info` stands for either creation failing; png_destroy_write_struct accepts a null
    // `png`.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(w.file);
        return ToolFailure(ToolError::png_write_unstarted);
    }
    // Nothing with a destructor is made between here and the last png call.
    if (setjmp(w.jump) != 0) {
        // `png` and `info` were set before setjmp and are not changed after it, so they still hold
        // their values after the jump.
        png_destroy_write_struct(&png, &info);
        std::fclose(w.file);
        return ToolFailure(ToolError::png_write_failed, path,
                           w.error != 0 ? output_text(write_problem(w.error))
                                        : std::string(w.text));
    }
    png_set_write_fn(png, &w, write_bytes, flush_bytes);
    png_set_IHDR(png, info, width, height, 8,
                 palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    if (palette != nullptr) {
        for (int i = 0; i < 256; ++i) {
            colours[i].red = palette[3 * i];
            colours[i].green = palette[3 * i + 1];
            colours[i].blue = palette[3 * i + 2];
        }
        png_set_PLTE(png, info, colours, 256);
    }
    // libpng copies the texts in png_set_text: the speed's digits may live
    // in a local buffer.
    char speed[24] = {};
    // Room for the most that can be added: software, one speed and the ring comment.
    png_text texts[3] = {};
    int text_count = 0;
    auto add_text = [&](const char* key, const char* text) {
        texts[text_count].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[text_count].key = const_cast<char*>(key);
        texts[text_count].text = const_cast<char*>(text);
        ++text_count;
    };
    add_text("Software", PNG_SOFTWARE);
    if (marks.fli_speed >= 0 || marks.flc_speed_ms >= 0) {
        // The FLI speed wins if both are set. A speed of 0 is recorded too, since only negative
        // values mean none.
        bool fli = marks.fli_speed >= 0;
        std::snprintf(speed, sizeof speed, "%ld", fli ? marks.fli_speed : marks.flc_speed_ms);
        add_text(fli ? PNG_FLI_SPEED_KEY : PNG_FLC_SPEED_KEY, speed);
    }
    if (marks.ring) {
        add_text("Comment", PNG_RING_COMMENT);
    }
    // The texts must be set before png_write_info, which writes them ahead of the pixels.
    png_set_text(png, info, texts, text_count);
    png_write_info(png, info);
    // Rows lie without padding: at width 320, 320 bytes of indices or 960 of RGB.
    const std::size_t stride = std::size_t{width} * (palette != nullptr ? 1 : 3);
    for (std::uint32_t row = 0; row < height; ++row) {
        png_write_row(png, pixels + row * stride);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing writes out what stdio still holds, so it can fail as well; commit follows only once
    // it has succeeded.
    if (std::fclose(w.file) != 0) {
        return ToolFailure(ToolError::png_write_failed, path, output_text(write_problem(errno)));
    }
    return output_failure(path, output.commit());
}

} // namespace

// `palette` must not be null: write_any would take the indices for RGB and read three bytes a
// pixel.
ToolFailure write_png_image(const std::string& path, std::uint32_t width, std::uint32_t height,
                            const std::uint8_t* pixels, const std::uint8_t* palette,
                            const FramesMarks& marks)
{
    return write_any(path, width, height, pixels, palette, marks);
}

ToolFailure write_png_rgb(const std::string& path, std::uint32_t width, std::uint32_t height,
                          const std::uint8_t* rgb, const FramesMarks& marks)
{
    return write_any(path, width, height, rgb, nullptr, marks);
}

} // namespace tandemix::fli
