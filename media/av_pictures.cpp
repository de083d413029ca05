// SPDX-License-Identifier: MIT
// Pictures in through ffmpeg's libraries: part of the media module. Each
// frame comes at its own size; what sizes an output takes is the caller's
// business.
#include "media/av_text.h"
#include "media/media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cstring>

namespace tandemix::fli {

// The frames of a file that libavformat reads, in true colour over black.
class AvPictureSource final : public PictureSource {
public:
    AvPictureSource() = default;
    ~AvPictureSource() override;
    AvPictureSource(const AvPictureSource&) = delete;
    AvPictureSource& operator=(const AvPictureSource&) = delete;

    MediaFailure open(const std::string& path) override;
    bool next(Picture& picture, double& start, double& duration) override;
    const MediaFailure& problem() const override { return problem_; }
    bool animation() const override { return animation_; }
    double rate() const override { return rate_; }

private:
    bool receive(Picture& picture, double& start, double& duration);

    std::string path_;
    MediaFailure problem_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* convert_ = nullptr;
    int stream_ = -1;
    double time_base_ = 0;
    double rate_ = 0;
    bool animation_ = false;
    bool flushed_ = false;
    std::int64_t decoded_ = 0;
};

AvPictureSource::~AvPictureSource()
{
    sws_freeContext(convert_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

MediaFailure AvPictureSource::open(const std::string& path)
{
    path_ = path;
    av_log_set_level(AV_LOG_QUIET); // failures are reported here, in words
    int r = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        return r == AVERROR_INVALIDDATA ? MediaFailure(MediaError::unreadable, path)
                                        : MediaFailure(MediaError::read_failed, path, av_text(r));
    }
    r = avformat_find_stream_info(format_, nullptr);
    if (r < 0) {
        return MediaFailure(MediaError::read_failed, path, av_text(r));
    }
    const AVCodec* decoder = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream_ < 0 || decoder == nullptr) {
        return MediaFailure(MediaError::no_picture, path);
    }
    const AVStream* stream = format_->streams[stream_];
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->width <= 0 || parameters->height <= 0) {
        return MediaFailure(MediaError::unreadable, path);
    }
    codec_ = avcodec_alloc_context3(decoder);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (codec_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
        return MediaFailure(MediaError::read_failed, path, av_text(AVERROR(ENOMEM)));
    }
    r = avcodec_parameters_to_context(codec_, parameters);
    if (r >= 0) {
        r = avcodec_open2(codec_, decoder, nullptr);
    }
    if (r < 0) {
        return MediaFailure(MediaError::read_failed, path, av_text(r));
    }
    time_base_ = av_q2d(stream->time_base);
    AVRational rate =
        stream->avg_frame_rate.num != 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    rate_ = rate.num != 0 && rate.den != 0 ? av_q2d(rate) : 0;
    const std::string name = format_->iformat->name;
    animation_ = name == "gif" || name == "apng";
    return {};
}

bool AvPictureSource::receive(Picture& picture, double& start, double& duration)
{
    const int width = frame_->width, height = frame_->height;
    if (width <= 0 || height <= 0) {
        problem_ = MediaFailure(MediaError::frame_without_picture, path_, decoded_ + 1);
        return false;
    }
    convert_ = sws_getCachedContext(
        convert_, width, height, static_cast<AVPixelFormat>(frame_->format), width, height,
        AV_PIX_FMT_RGBA, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
        nullptr);
    if (convert_ == nullptr) {
        problem_ = MediaFailure(MediaError::no_pixel_conversion, path_);
        return false;
    }
    picture.indexed = false;
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.rgba.assign(std::size_t{picture.width} * picture.height * 4, 0);
    std::uint8_t* planes[4] = {picture.rgba.data(), nullptr, nullptr, nullptr};
    int strides[4] = {width * 4, 0, 0, 0};
    sws_scale(convert_, frame_->data, frame_->linesize, 0, height, planes, strides);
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

bool AvPictureSource::next(Picture& picture, double& start, double& duration)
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
            problem_ = MediaFailure(MediaError::frame_failed, path_, decoded_ + 1, av_text(r));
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
            problem_ = MediaFailure(MediaError::read_failed, path_, av_text(r));
            return false;
        }
        if (packet_->stream_index == stream_) {
            r = avcodec_send_packet(codec_, packet_);
        }
        av_packet_unref(packet_);
        if (r < 0 && r != AVERROR(EAGAIN)) {
            problem_ = MediaFailure(MediaError::frame_failed, path_, decoded_ + 1, av_text(r));
            return false;
        }
    }
}

PictureSource* make_av_source()
{
    return new AvPictureSource();
}

} // namespace tandemix::fli
