#include "tools/fli/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace tandemix::fli {

std::string write_png(const std::string& path, const std::uint8_t* pixels,
                      const std::uint8_t* palette)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return std::string("cannot create ") + path + ": " + std::strerror(errno);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(out);
        return "libpng could not start";
    }
    // libpng reports errors by longjmp; nothing with a destructor lives here.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return "cannot write " + path;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, 320, 200, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i].red = scale_colour(palette[3 * i]);
        colours[i].green = scale_colour(palette[3 * i + 1]);
        colours[i].blue = scale_colour(palette[3 * i + 2]);
    }
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int row = 0; row < 200; ++row) {
        png_write_row(png, pixels + row * 320);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(out) != 0) {
        return "cannot write " + path;
    }
    return "";
}

} // namespace tandemix::fli
