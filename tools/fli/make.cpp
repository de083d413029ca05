// fli make OUT.fli [--speed N] [--dither] IMAGE...: PNG pictures as the frames
// of an FLI file, through the library's writer.
//
// Indexed PNGs keep their colour indices and each its own palette, so that a
// palette that changes between pictures becomes COLOR changes. True-colour
// PNGs (grey or RGB, with or without alpha, composited over black) are reduced
// together with libimagequant to one palette of at most 256 colours shared by
// all of them. 8-bit colour values become the file's 6-bit ones by rounding,
// (v * 63 + 127) / 255. Every picture is checked for its 320 x 200 size before
// anything is written.
#include "anim/fli.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "tools/fli/command.h"
#include "tools/fli/output.h"
#include "tools/fli/tool_machine.h"
#include "write/writer.h"

#include <libimagequant.h>
#include <png.h>

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tandemix::fli {

namespace {

constexpr const char* USAGE = "OUT.fli [--speed N] [--dither] IMAGE...";
constexpr int DEFAULT_SPEED = 5;
// Sequences at least this long get a progress line on standard error.
constexpr std::size_t LONG_SEQUENCE = 50;

constexpr std::uint8_t six_bits(std::uint8_t v)
{
    return static_cast<std::uint8_t>((v * 63 + 127) / 255);
}

// One picture as read from its PNG file.
struct Picture {
    bool indexed = false;
    std::vector<std::uint8_t> indices;       // 64,000 colour indices (indexed)
    std::array<std::uint8_t, 768> palette{}; // 8-bit red, green, blue (indexed)
    std::vector<std::uint8_t> rgba;          // 320 x 200 x 4, opaque (true colour)
};

struct PngError {
    std::jmp_buf jump;
    char text[200];
};

void png_failed(png_structp png, png_const_charp message)
{
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof error->text, "%s", message);
    std::longjmp(error->jump, 1);
}

void png_warned(png_structp, png_const_charp) {}

// Reads the PNG at `path` into `picture` (only its kind and size when
// `header_only`). "" on success, else what is wrong, naming the file.
std::string read_png(const std::string& path, Picture& picture, bool header_only)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        return path + ": " + std::strerror(errno);
    }
    std::uint8_t signature[8] = {};
    if (std::fread(signature, 1, 8, in) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        std::fclose(in);
        return path + ": not a PNG file";
    }
    // Everything with a destructor lives before the setjmp: libpng reports
    // errors by longjmp back to it.
    PngError error{};
    std::string problem;
    std::vector<png_bytep> rows(SCREEN_HEIGHT);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, png_failed, png_warned);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::fclose(in);
        return path + ": libpng could not start";
    }
    if (setjmp(error.jump) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
        return path + ": " + error.text;
    }
    png_init_io(png, in);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    int colour_type = png_get_color_type(png, info);
    picture.indexed = colour_type == PNG_COLOR_TYPE_PALETTE;
    if (width != SCREEN_WIDTH || height != SCREEN_HEIGHT) {
        problem = path + ": " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels; every image must be 320 x 200";
    } else if (!header_only) {
        std::size_t pixel_bytes = picture.indexed ? 1 : 4;
        if (picture.indexed) {
            png_set_packing(png);
            png_colorp colours = nullptr;
            int count = 0;
            picture.palette.fill(0);
            if (png_get_PLTE(png, info, &colours, &count) != 0) {
                for (int i = 0; i < count && i < 256; ++i) {
                    picture.palette[static_cast<std::size_t>(3 * i)] = colours[i].red;
                    picture.palette[static_cast<std::size_t>(3 * i + 1)] = colours[i].green;
                    picture.palette[static_cast<std::size_t>(3 * i + 2)] = colours[i].blue;
                }
            }
            picture.indices.assign(SCREEN_PIXELS, 0);
        } else {
            png_set_expand(png); // low-depth grey to 8 bits, tRNS to alpha
            png_set_strip_16(png);
            png_set_gray_to_rgb(png);
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
            picture.rgba.assign(static_cast<std::size_t>(SCREEN_PIXELS) * 4, 0);
        }
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        if (png_get_rowbytes(png, info) != SCREEN_WIDTH * pixel_bytes) {
            png_error(png, "unexpected row layout");
        }
        std::uint8_t* base = picture.indexed ? picture.indices.data() : picture.rgba.data();
        for (std::size_t y = 0; y < SCREEN_HEIGHT; ++y) {
            rows[y] = base + y * SCREEN_WIDTH * pixel_bytes;
        }
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        if (!picture.indexed) {
            // Composited over black: the file has no transparency.
            for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
                unsigned alpha = picture.rgba[i + 3];
                for (std::size_t c = 0; c < 3; ++c) {
                    picture.rgba[i + c] =
                        static_cast<std::uint8_t>((picture.rgba[i + c] * alpha + 127) / 255);
                }
                picture.rgba[i + 3] = 0xFF;
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    return problem;
}

struct Options {
    std::string out;
    std::vector<std::string> images;
    int speed = DEFAULT_SPEED;
    bool dither = false;
};

// "" when the arguments make sense, else what is wrong with them.
std::string parse(const std::vector<std::string>& args, Options& options)
{
    std::vector<std::string> names;
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options_end || a.empty() || a[0] != '-' || a == "-") {
            names.push_back(a);
        } else if (a == "--") {
            options_end = true;
        } else if (a == "--dither") {
            options.dither = true;
        } else if (a == "--speed" || a.rfind("--speed=", 0) == 0) {
            std::string value =
                a == "--speed" ? (i + 1 < args.size() ? args[++i] : "") : a.substr(8);
            char* end = nullptr;
            errno = 0;
            long speed = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || errno != 0 || speed < 0 || speed > 32767) {
                return "--speed takes a whole number from 0 to 32767, not '" + value + "'";
            }
            options.speed = static_cast<int>(speed);
        } else {
            return "unknown option " + a;
        }
    }
    if (names.size() < 2) {
        return "expected OUT.fli and at least one IMAGE";
    }
    options.out = names[0];
    options.images.assign(names.begin() + 1, names.end());
    return "";
}

// The shared palette of the true-colour pictures, with libimagequant.
class Quantizer {
public:
    explicit Quantizer(bool dither) : dither_(dither)
    {
        attr_ = liq_attr_create();
        liq_set_max_colors(attr_, 256);
        liq_set_min_posterization(attr_, 2); // the file keeps 6 bits a component
        histogram_ = liq_histogram_create(attr_);
    }
    ~Quantizer()
    {
        if (result_ != nullptr)
            liq_result_destroy(result_);
        liq_histogram_destroy(histogram_);
        liq_attr_destroy(attr_);
    }
    Quantizer(const Quantizer&) = delete;
    Quantizer& operator=(const Quantizer&) = delete;

    bool add(Picture& picture)
    {
        liq_image* image =
            liq_image_create_rgba(attr_, picture.rgba.data(), SCREEN_WIDTH, SCREEN_HEIGHT, 0);
        bool ok = image != nullptr && liq_histogram_add_image(histogram_, attr_, image) == LIQ_OK;
        if (image != nullptr)
            liq_image_destroy(image);
        return ok;
    }
    bool quantize()
    {
        if (liq_histogram_quantize(histogram_, attr_, &result_) != LIQ_OK) {
            return false;
        }
        liq_set_dithering_level(result_, dither_ ? 1.0f : 0.0f);
        return true;
    }
    // The picture's indices into the shared palette, which `palette` receives
    // (8-bit, unused entries 0).
    bool remap(Picture& picture, std::array<std::uint8_t, 768>& palette)
    {
        liq_image* image =
            liq_image_create_rgba(attr_, picture.rgba.data(), SCREEN_WIDTH, SCREEN_HEIGHT, 0);
        if (image == nullptr) {
            return false;
        }
        picture.indices.assign(SCREEN_PIXELS, 0);
        bool ok = liq_write_remapped_image(result_, image, picture.indices.data(), SCREEN_PIXELS) ==
                  LIQ_OK;
        liq_image_destroy(image);
        // The colours are final once an image has been remapped.
        const liq_palette* colours = liq_get_palette(result_);
        palette.fill(0);
        for (unsigned i = 0; i < colours->count && i < 256; ++i) {
            palette[3 * i] = colours->entries[i].r;
            palette[3 * i + 1] = colours->entries[i].g;
            palette[3 * i + 2] = colours->entries[i].b;
        }
        return ok;
    }

private:
    bool dither_;
    liq_attr* attr_ = nullptr;
    liq_histogram* histogram_ = nullptr;
    liq_result* result_ = nullptr;
};

// Progress on standard error for long sequences: one line rewritten in place
// on a terminal, else a line at every tenth.
class Progress {
public:
    Progress(const std::string& out, std::size_t total)
        : out_(out), total_(total), shown_(total >= LONG_SEQUENCE), terminal_(::isatty(2) != 0)
    {
    }
    void frame(std::size_t done)
    {
        if (!shown_)
            return;
        if (terminal_) {
            std::fprintf(stderr, "\rfli make: %s: frame %zu of %zu", out_.c_str(), done, total_);
            if (done == total_)
                std::fprintf(stderr, "\n");
        } else if (done * 10 / total_ != (done - 1) * 10 / total_) {
            std::fprintf(stderr, "fli make: %s: frame %zu of %zu\n", out_.c_str(), done, total_);
        }
    }
    void abandon()
    {
        if (shown_ && terminal_)
            std::fprintf(stderr, "\n");
    }

private:
    std::string out_;
    std::size_t total_;
    bool shown_;
    bool terminal_;
};

int fail(const std::string& text)
{
    std::fprintf(stderr, "fli make: %s\n", text.c_str());
    return 1;
}

int run(const std::vector<std::string>& args)
{
    if (wants_help(args)) {
        std::printf(
            "usage: fli make %s\n\n"
            "Writes the PNG images, each 320 x 200, as the frames of OUT.fli, in the\n"
            "order given, and finishes the file with its ring frame.\n"
            "Indexed images keep their colour indices and each its own palette.\n"
            "True-colour images (grey or RGB, alpha composited over black) are reduced\n"
            "together to one palette of at most 256 colours shared by all of them.\n"
            "8-bit colour values become the file's 6-bit values by rounding.\n\n"
            "  --speed N   frame period in units of about 13.95 ms, 0 to 32767 (default %d)\n"
            "  --dither    dither true-colour images when reducing them (default off)\n\n"
            "Exit status: 0 when the file is written, 1 when an image cannot be read\n"
            "or the file cannot be written, 2 for a wrong command line.\n",
            USAGE, DEFAULT_SPEED);
        return 0;
    }
    Options options;
    std::string problem = parse(args, options);
    if (!problem.empty()) {
        std::fprintf(stderr, "fli make: %s (fli make --help)\n", problem.c_str());
        return 2;
    }

    problem = refuse_output(options.out, options.images, true);
    if (!problem.empty()) {
        std::fprintf(stderr, "fli make: %s\n", problem.c_str());
        return 2;
    }
    // The file cannot hold more frames than its 16-bit count: known now.
    if (options.images.size() > ANIM_MAX_FRAMES) {
        return fail(std::to_string(options.images.size()) + " images; an FLI file holds " +
                    std::to_string(ANIM_MAX_FRAMES) + " frames at most");
    }

    // Every image is read once for its size before anything is written, and
    // the true-colour ones for their colours.
    std::vector<bool> indexed(options.images.size());
    bool any_true_colour = false;
    for (std::size_t i = 0; i < options.images.size(); ++i) {
        Picture p;
        problem = read_png(options.images[i], p, true);
        if (!problem.empty())
            return fail(problem);
        indexed[i] = p.indexed;
        any_true_colour = any_true_colour || !p.indexed;
    }
    Quantizer quantizer(options.dither);
    if (any_true_colour) {
        for (std::size_t i = 0; i < options.images.size(); ++i) {
            if (indexed[i])
                continue;
            Picture p;
            problem = read_png(options.images[i], p, false);
            if (!problem.empty())
                return fail(problem);
            if (!quantizer.add(p))
                return fail(options.images[i] + ": cannot take its colours");
        }
        if (!quantizer.quantize())
            return fail("cannot reduce the images to 256 colours");
    }

    // The file is written under a temporary name beside OUT and takes OUT's
    // name only once it is finished: whatever stops it on the way leaves OUT
    // as it was.
    struct stat before {};
    const std::string kept = ::lstat(options.out.c_str(), &before) == 0
                                 ? options.out + " is left as it was"
                                 : "no file is made";
    SafeOutput output(options.out);
    if (!output.problem().empty()) {
        return fail(output.problem());
    }
    ToolMachine machine;
    FarPtr name = machine.text(output.temp());
    LocalRecord<AnimHeader> header;
    FarPtr screens[2] = {scr_alloc_frame(), scr_alloc_frame()};
    FarPtr work = scr_alloc_frame();
    if (ptr_is_null(name) || ptr_is_null(screens[0]) || ptr_is_null(screens[1]) ||
        ptr_is_null(work)) {
        return fail(message(RC_NO_MEMORY));
    }
    // What a failed library call means, in words; a short write says why.
    auto failed = [&](const std::string& where, ResultCode r) {
        std::string why = r == RC_SHORT_WRITE ? output.write_failure() : "";
        return fail(options.out + ": " + where + (why.empty() ? message(r) : why) + "; " + kept);
    };
    ResultCode handle = anim_create(name, header.far(), static_cast<std::int16_t>(options.speed));
    if (handle < 0) {
        return failed("", handle);
    }

    Progress progress(options.out, options.images.size());
    FarPtr previous = FAR_NULL;
    for (std::size_t i = 0; i < options.images.size(); ++i) {
        Picture p;
        problem = read_png(options.images[i], p, false);
        std::array<std::uint8_t, 768> palette = p.palette;
        if (problem.empty() && !p.indexed && !quantizer.remap(p, palette)) {
            problem = options.images[i] + ": cannot map its colours";
        }
        if (!problem.empty()) {
            progress.abandon();
            sys_close(handle);
            return fail(problem + "; " + kept);
        }
        FarPtr screen = screens[i % 2];
        const Screen* s = far_record<Screen>(screen);
        std::memcpy(far_bytes(s->pixels, SCREEN_PIXELS), p.indices.data(), SCREEN_PIXELS);
        std::uint8_t* rgb = far_bytes(s->palette, PALETTE_BYTES);
        for (std::size_t c = 0; c < PALETTE_BYTES; ++c)
            rgb[c] = six_bits(palette[c]);
        ResultCode r = anim_write_frame(handle, header.far(), screen, previous);
        if (r != RC_OK) {
            progress.abandon();
            sys_close(handle);
            return failed("frame " + std::to_string(i + 1) + ": ", r);
        }
        previous = screen;
        progress.frame(i + 1);
    }
    ResultCode r = anim_finish(handle, header.far(), previous, work);
    sys_close(handle);
    if (r != RC_OK) {
        return failed("", r);
    }
    problem = output.commit();
    if (!problem.empty()) {
        return fail(problem + "; " + kept);
    }
    std::printf("%s: %zu frames, %u bytes\n", options.out.c_str(), options.images.size(),
                static_cast<unsigned>(header->size));
    return 0;
}

const FliCommandRegistration registration{
    {"make", USAGE, "PNG images, each 320 x 200, as the frames of a new FLI file", run}};

} // namespace

} // namespace tandemix::fli
