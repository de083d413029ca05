// SPDX-License-Identifier: MIT
#include "tools/fli/images.h"

#include "sys/screen.h"
#include "tools/fli/png.h"

#include <png.h>

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tandemix::fli {

namespace {

// Recognises PNG files by their signature and decodes them with libpng into a Picture, either as
// colour indices with a palette or as 32-bit colour laid over black. libpng reports an error by
// calling png_failed, which stores the text in a PngError and jumps back into read_png, where the
// decoder and the file are released. The text chunks are looked at before the pixels, and what
// they record counts only if a Software text matches PNG_SOFTWARE. The size is checked before
// memory for pixels is taken.
struct PngError {
    std::jmp_buf jump;
    char text[200];
};

// Must not return, since libpng cannot go on after an error: the text is copied, cut to 199
// characters, and longjmp lands in the setjmp of read_png.
void png_failed(png_structp png, png_const_charp message)
{
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof error->text, "%s", message);
    std::longjmp(error->jump, 1);
}

// Empty, so that libpng does not print its warnings on standard error.
void png_warned(png_structp, png_const_charp) {}

// The whole number `text` holds, from 0 to `most`; -1 for anything else
// (the text is the picture's, untrusted).
long recorded_number(const char* text, long most)
{
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(text, &end, 10);
    // strtol alone would take " 70" and "+70", so the first character must be a digit; "70ms"
    // fails on *end, and an overflow on errno, which is why that is cleared first.
    bool whole = end != text && *end == '\0' && errno == 0 && n >= 0 && n <= most &&
                 std::isdigit(static_cast<unsigned char>(text[0])) != 0;
    return whole ? n : -1;
}

} // namespace

bool is_png(const std::string& path)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        return false;
    }
    std::uint8_t signature[8] = {};
    bool png = std::fread(signature, 1, 8, in) == 8 && png_sig_cmp(signature, 0, 8) == 0;
    std::fclose(in);
    return png;
}

ToolFailure read_png(const std::string& path, Picture& picture, bool header_only, bool any_size,
                     std::uint32_t max_side, FramesMarks* marks)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        return ToolFailure(ToolError::not_opened, path, std::strerror(errno));
    }
    std::uint8_t signature[8] = {};
    if (std::fread(signature, 1, 8, in) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        std::fclose(in);
        return ToolFailure(ToolError::not_png, path);
    }
    // Everything with a destructor lives before the setjmp: libpng reports
    // errors by longjmp back to it.
    PngError error{};
    ToolFailure problem;
    std::vector<png_bytep> rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, png_failed, png_warned);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::fclose(in);
        return ToolFailure(ToolError::png_read_unstarted, path);
    }
    if (setjmp(error.jump) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
        return ToolFailure(ToolError::png_read_failed, path, error.text);
    }
    png_init_io(png, in);
    // The signature test has taken the first 8 bytes from the stream; without this call libpng
    // would look for them again and fail.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    int colour_type = png_get_color_type(png, info);
    picture.indexed = colour_type == PNG_COLOR_TYPE_PALETTE;
    png_textp texts = nullptr;
    int text_count = png_get_text(png, info, &texts, nullptr);
    // The marks are gathered first and judged after the loop, because the Software text may come
    // after the others.
    bool from_frames = false;
    FramesMarks found;
    for (int i = 0; i < text_count; ++i) {
        const char* text = texts[i].text == nullptr ? "" : texts[i].text;
        from_frames = from_frames || (std::strcmp(texts[i].key, "Software") == 0 &&
                                      std::strcmp(text, PNG_SOFTWARE) == 0);
        found.ring = found.ring || (std::strcmp(texts[i].key, "Comment") == 0 &&
                                    std::strcmp(text, PNG_RING_COMMENT) == 0);
        if (std::strcmp(texts[i].key, PNG_FLI_SPEED_KEY) == 0) {
            found.fli_speed = recorded_number(text, FLI_MAX_SPEED);
        } else if (std::strcmp(texts[i].key, PNG_FLC_SPEED_KEY) == 0) {
            found.flc_speed_ms = recorded_number(text, FLC_MAX_SPEED_MS);
        }
    }
    picture.ring_frame = from_frames && found.ring;
    if (marks != nullptr) {
        *marks = from_frames ? found : FramesMarks{};
    }
    picture.width = width;
    picture.height = height;
    // Widened before multiplying: 65536 x 65536 in 32 bits would wrap to 0.
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    if (!any_size && (width != SCREEN_WIDTH || height != SCREEN_HEIGHT)) {
        problem = ToolFailure(ToolError::wrong_size, path, width, height);
    } else if (any_size && (width > max_side || height > max_side)) {
        problem = ToolFailure(ToolError::side_too_long, path, width, height, max_side);
    } else if (!header_only) {
        std::size_t pixel_bytes = picture.indexed ? 1 : 4;
        if (picture.indexed) {
            png_set_packing(png);
            png_colorp colours = nullptr;
            int count = 0;
            // A palette may have fewer than 256 colours; the rest stay black. Sixteen colours fill
            // bytes 0 to 47.
            picture.palette.fill(0);
            if (png_get_PLTE(png, info, &colours, &count) != 0) {
                for (int i = 0; i < count && i < 256; ++i) {
                    picture.palette[static_cast<std::size_t>(3 * i)] = colours[i].red;
                    picture.palette[static_cast<std::size_t>(3 * i + 1)] = colours[i].green;
                    picture.palette[static_cast<std::size_t>(3 * i + 2)] = colours[i].blue;
                }
            }
            picture.indices.assign(pixels, 0);
        } else {
            png_set_expand(png); // low-depth grey to 8 bits, tRNS to alpha
            png_set_strip_16(png);
            png_set_gray_to_rgb(png);
            // Adds an opaque alpha byte where the picture has none, so that a pixel takes 4 bytes
            // either way.
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
            picture.rgba.assign(pixels * 4, 0);
        }
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        // The row pointers below are this far apart, so a longer row would run into the next one
        // or past the buffer. For 320 pixels it is 320 bytes indexed, 1280 otherwise; png_error
        // jumps to the cleanup above.
        if (png_get_rowbytes(png, info) != width * pixel_bytes) {
            png_error(png, "unexpected row layout");
        }
        std::uint8_t* base = picture.indexed ? picture.indices.data() : picture.rgba.data();
        rows.resize(height);
        for (std::size_t y = 0; y < height; ++y) {
            rows[y] = base + y * width * pixel_bytes;
        }
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        // Colour 200 at alpha 128 becomes (200 * 128 + 127) / 255 = 100, and its alpha 255.
        if (!picture.indexed) {
            over_black(picture.rgba);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    return problem;
}

} // namespace tandemix::fli
