// SPDX-License-Identifier: MIT
#include "tests/tools/pictures.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace tandemix::test {

// Makes and reads the pictures that the tool's tests feed in and get back. PNG files go through
// libpng's simplified API, which needs a zeroed png_image with its version set before a call. The
// GIF writer assembles the file byte by byte, so its frames have lengths that can be worked out,
// and noise_picture supplies repeatable content for it.
bool write_indexed(const std::string& path, const Indexed& p)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 320;
    image.height = 200;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    return png_image_write_to_file(&image, path.c_str(), 0, p.indices.data(), 320,
                                   p.palette.data()) != 0;
}

bool write_colour(const std::string& path, const Bytes& pixels, std::uint32_t format,
                  std::uint32_t width, std::uint32_t height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    // A row stride of 0 tells libpng that the rows follow each other without padding.
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

bool read_frame(const std::string& path, Indexed& p)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    // libpng sets colormap_entries as it reads, so a picture whose colour map is not of 256
    // entries counts as a failure.
    return png_image_finish_read(&image, nullptr, p.indices.data(), 320, p.palette.data()) != 0 &&
           image.colormap_entries == 256;
}

std::string frame_png(const std::string& dir, std::size_t number, int digits)
{
    char name[40];
    std::snprintf(name, sizeof name, "/frame_%0*zu.png", digits, number);
    return dir + name;
}

Indexed noise_picture(unsigned seed)
{
    Indexed p;
    std::mt19937 random(seed);
    for (std::size_t e = 0; e < 256; ++e) {
        // Green and blue run 21 and 42 steps ahead of red: entry 50 gets the 6-bit values 50, 7
        // and 28, stored as 203, 28 and 113.
        for (std::size_t c = 0; c < 3; ++c)
            p.palette[3 * e + c] = eight_bits(static_cast<unsigned>((e + 21 * c) % 64));
    }
    // The sequence of mt19937 is fixed by the C++ standard, so one seed gives the same picture
    // everywhere.
    for (auto& i : p.indices)
        i = static_cast<std::uint8_t>(random());
    return p;
}

std::string gif(const std::vector<Indexed>& frames, const std::vector<int>& delays)
{
    std::string out = "GIF89a";
    auto word = [&](unsigned v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>(v >> 8);
    };
    word(320);
    word(200);
    out += std::string("\x00\x00\x00", 3); // no global colour table
    for (std::size_t f = 0; f < frames.size(); ++f) {
        out += std::string("\x21\xF9\x04\x04", 4); // graphic control: keep the frame
        word(static_cast<unsigned>(delays[f]));
        out += std::string("\x00\x00", 2);
        out += '\x2C';
        word(0);
        word(0);
        word(320);
        word(200);
        out += '\x87'; // a local colour table of 256 entries
        out.append(frames[f].palette.begin(), frames[f].palette.end());
        out += '\x08';
        std::string data;
        std::uint32_t bits = 0;
        int count = 0;
        auto code = [&](unsigned c) {
            // Codes are packed from the low bit up. After code 256 the byte 0x00 goes out and one
            // set bit stays; code 5 then gives 5 x 2 + 1, the byte 0x0B. At most 7 bits wait
            // between calls, so 32 bits are ample.
            bits |= c << count;
            count += 9;
            while (count >= 8) {
                data += static_cast<char>(bits & 0xFF);
                bits >>= 8;
                count -= 8;
            }
        };
        for (std::size_t i = 0; i < frames[f].indices.size(); ++i) {
            // After a clear code the decoder's next free entry is 258, and 250 literals add 249
            // entries, up to 507 used. That stays below 512, where codes would grow to 10 bits.
            if (i % 250 == 0)
                code(256);
            code(frames[f].indices[i]);
        }
        code(257);
        if (count > 0)
            data += static_cast<char>(bits & 0xFF);
        // GIF data is stored in blocks of at most 255 bytes, each led by its length; the zero byte
        // after the loop ends the chain.
        for (std::size_t at = 0; at < data.size(); at += 255) {
            std::size_t n = std::min<std::size_t>(255, data.size() - at);
            out += static_cast<char>(n);
            out += data.substr(at, n);
        }
        out += '\x00';
    }
    out += '\x3B';
    return out;
}

} // namespace tandemix::test
