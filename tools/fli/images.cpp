#include "tools/fli/images.h"

#include "sys/screen.h"
#include "tools/fli/png.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace tandemix::fli {

namespace {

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

// Composites true-colour pixels over black: the file has no transparency.
void over_black(std::vector<std::uint8_t>& rgba)
{
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        unsigned alpha = rgba[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * alpha + 127) / 255);
        }
        rgba[i + 3] = 0xFF;
    }
}

std::string av_text(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

std::string size_problem(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height) +
           " pixels; every image must be 320 x 200";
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
    png_textp texts = nullptr;
    int text_count = png_get_text(png, info, &texts, nullptr);
    bool from_frames = false;
    bool ring = false;
    for (int i = 0; i < text_count; ++i) {
        const char* text = texts[i].text == nullptr ? "" : texts[i].text;
        from_frames = from_frames || (std::strcmp(texts[i].key, "Software") == 0 &&
                                      std::strcmp(text, PNG_SOFTWARE) == 0);
        ring = ring || (std::strcmp(texts[i].key, "Comment") == 0 &&
                        std::strcmp(text, PNG_RING_COMMENT) == 0);
    }
    picture.ring_frame = from_frames && ring;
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
            over_black(picture.rgba);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    return problem;
}

AvPictures::~AvPictures()
{
    sws_freeContext(convert_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

std::string AvPictures::open(const std::string& path)
{
    path_ = path;
    av_log_set_level(AV_LOG_QUIET); // failures are reported here, in words
    int r = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        return path + ": " +
               (r == AVERROR_INVALIDDATA ? "not a picture or video that can be read" : av_text(r));
    }
    r = avformat_find_stream_info(format_, nullptr);
    if (r < 0) {
        return path + ": " + av_text(r);
    }
    const AVCodec* decoder = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream_ < 0 || decoder == nullptr) {
        return path + ": no picture in it";
    }
    const AVStream* stream = format_->streams[stream_];
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->width <= 0 || parameters->height <= 0) {
        return path + ": not a picture or video that can be read";
    }
    if (parameters->width != SCREEN_WIDTH || parameters->height != SCREEN_HEIGHT) {
        return path + ": " + size_problem(parameters->width, parameters->height);
    }
    codec_ = avcodec_alloc_context3(decoder);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (codec_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
        return path + ": " + av_text(AVERROR(ENOMEM));
    }
    r = avcodec_parameters_to_context(codec_, parameters);
    if (r >= 0) {
        r = avcodec_open2(codec_, decoder, nullptr);
    }
    if (r < 0) {
        return path + ": " + av_text(r);
    }
    time_base_ = av_q2d(stream->time_base);
    AVRational rate =
        stream->avg_frame_rate.num != 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    rate_ = rate.num != 0 && rate.den != 0 ? av_q2d(rate) : 0;
    const std::string name = format_->iformat->name;
    animation_ = name == "gif" || name == "apng";
    return "";
}

bool AvPictures::receive(Picture& picture, double& start, double& duration)
{
    if (frame_->width != SCREEN_WIDTH || frame_->height != SCREEN_HEIGHT) {
        problem_ = path_ + ": frame " + std::to_string(decoded_ + 1) + ": " +
                   size_problem(frame_->width, frame_->height);
        return false;
    }
    convert_ = sws_getCachedContext(
        convert_, frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format),
        SCREEN_WIDTH, SCREEN_HEIGHT, AV_PIX_FMT_RGBA,
        SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (convert_ == nullptr) {
        problem_ = path_ + ": cannot convert its pixels";
        return false;
    }
    picture.indexed = false;
    picture.rgba.assign(static_cast<std::size_t>(SCREEN_PIXELS) * 4, 0);
    std::uint8_t* planes[4] = {picture.rgba.data(), nullptr, nullptr, nullptr};
    int strides[4] = {SCREEN_WIDTH * 4, 0, 0, 0};
    sws_scale(convert_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides);
    over_black(picture.rgba);
    std::int64_t at = frame_->best_effort_timestamp;
    start = at != AV_NOPTS_VALUE ? static_cast<double>(at) * time_base_
            : rate_ > 0          ? static_cast<double>(decoded_) / rate_
                                 : 0;
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    std::int64_t length = frame_->duration;
#else
    std::int64_t length = frame_->pkt_duration;
#endif
    duration = length > 0 ? static_cast<double>(length) * time_base_ : 0;
    ++decoded_;
    av_frame_unref(frame_);
    return true;
}

bool AvPictures::next(Picture& picture, double& start, double& duration)
{
    for (;;) {
        int r = avcodec_receive_frame(codec_, frame_);
        if (r == 0) {
            return receive(picture, start, duration);
        }
        if (r == AVERROR_EOF) {
            return false;
        }
        if (r != AVERROR(EAGAIN)) {
            problem_ = path_ + ": frame " + std::to_string(decoded_ + 1) + ": " + av_text(r);
            return false;
        }
        if (flushed_) {
            return false;
        }
        r = av_read_frame(format_, packet_);
        if (r == AVERROR_EOF) {
            flushed_ = true;
            avcodec_send_packet(codec_, nullptr); // the frames still held come out
            continue;
        }
        if (r < 0) {
            problem_ = path_ + ": " + av_text(r);
            return false;
        }
        if (packet_->stream_index == stream_) {
            r = avcodec_send_packet(codec_, packet_);
        }
        av_packet_unref(packet_);
        if (r < 0 && r != AVERROR(EAGAIN)) {
            problem_ = path_ + ": frame " + std::to_string(decoded_ + 1) + ": " + av_text(r);
            return false;
        }
    }
}

} // namespace tandemix::fli
