// SPDX-License-Identifier: MIT
// Pictures in through ffmpeg's libraries: part of the media module. Each
// frame comes at its own size; what sizes an output takes is the caller's
// business.
//
// Damage is what libav reports in any of its ways: an error from the demuxer
// or the decoder (which is asked to stop at the first error it finds, unless
// damage is accepted), a packet or frame that it marks corrupt or repaired,
// and a message at its error level while the file is read. Two cut ends that
// it passes over in silence are looked for here too (media/picture_ends.h): a
// GIF that stops inside an image or before its trailer, and a JPEG picture
// without its end marker.
#include "media/av_text.h"
#include "media/media.h"
#include "media/picture_ends.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tandemix::fli {

// The frames of a file that libavformat reads, in true colour over black.
class AvPictureSource final : public PictureSource {
public:
    AvPictureSource() = default;
    ~AvPictureSource() override;
    AvPictureSource(const AvPictureSource&) = delete;
    AvPictureSource& operator=(const AvPictureSource&) = delete;

    MediaFailure open(const std::string& path, bool accept_damaged) override;
    bool next(Picture& picture, double& start, double& duration) override;
    const MediaFailure& problem() const override { return problem_; }
    const MediaDamage& damage() const override { return damage_; }
    bool animation() const override { return animation_; }
    double rate() const override { return rate_; }

    // A message at libav's error level, heard while this reader was in libav.
    void hear(const char* text);

private:
    bool receive(Picture& picture, double& start, double& duration);
    bool read_packet();
    bool frame_damage();
    bool end_damage();
    // Damage to frame `frame` in `failure`'s words: false (a stop) unless
    // damage is accepted, when it is counted (in `dropped` when the frame is
    // lost) and the reading goes on.
    bool damaged(const MediaFailure& failure, std::int64_t frame, bool dropped);
    // libav's words for damage: what it said since they were last taken, and
    // `more` (an error's text or a mark's meaning) after them.
    std::string words(const std::string& more);

    std::string path_;
    MediaFailure problem_;
    MediaDamage damage_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* convert_ = nullptr;
    int stream_ = -1;
    double time_base_ = 0;
    double rate_ = 0;
    bool animation_ = false;
    bool gif_ = false;
    bool jpeg_ = false;
    bool accept_damaged_ = false;
    bool counted_ = false; // among the readers that libav's messages come to
    bool flushed_ = false;
    bool ended_ = false;
    std::int64_t decoded_ = 0;
    std::int64_t last_damaged_ = 0; // the last frame counted as damaged
    std::string heard_;             // libav's error messages not yet taken
    std::string opened_words_;      // what it said while the file was opened
    std::string line_;              // a message that has not yet ended its line
    int messages_ = 0;              // the messages in heard_
};

namespace {

// The reader in libav on this thread, which hears libav's error messages.
thread_local AvPictureSource* listener = nullptr;
// The readers that exist: libav's messages come here while there are any.
std::atomic<int> readers{0};

void heard(void*, int level, const char* format, va_list arguments)
{
    if (listener == nullptr || level > AV_LOG_ERROR) {
        return;
    }
    char text[256];
    std::vsnprintf(text, sizeof text, format, arguments);
    listener->hear(text);
}

// While it lives (a call into libav), the reader it names hears libav's
// messages on this thread.
class Listening {
public:
    explicit Listening(AvPictureSource* source) : before_(listener) { listener = source; }
    ~Listening() { listener = before_; }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

private:
    AvPictureSource* before_;
};

constexpr int MAX_MESSAGES = 3;

} // namespace

AvPictureSource::~AvPictureSource()
{
    sws_freeContext(convert_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
    if (counted_ && --readers == 0) {
        av_log_set_callback(av_log_default_callback);
    }
}

void AvPictureSource::hear(const char* text)
{
    line_ += text;
    if (line_.empty() || line_.back() != '\n') {
        return;
    }
    while (!line_.empty() && (line_.back() == '\n' || line_.back() == '.' || line_.back() == ' ')) {
        line_.pop_back();
    }
    if (messages_ < MAX_MESSAGES && heard_.find(line_) == std::string::npos) {
        heard_ += (heard_.empty() ? "" : "; ") + line_;
        ++messages_;
    }
    line_.clear();
}

std::string AvPictureSource::words(const std::string& more)
{
    std::string text = heard_;
    if (!more.empty() && text.find(more) == std::string::npos) {
        text += (text.empty() ? "" : "; ") + more;
    }
    heard_.clear();
    messages_ = 0;
    return text;
}

bool AvPictureSource::damaged(const MediaFailure& failure, std::int64_t frame, bool dropped)
{
    if (!accept_damaged_) {
        problem_ = failure;
        return false;
    }
    if (!damage_.first) {
        damage_.first = failure;
    }
    if (dropped) {
        ++damage_.dropped;
    } else if (frame != last_damaged_) {
        ++damage_.damaged;
        last_damaged_ = frame;
    }
    return true;
}

MediaFailure AvPictureSource::open(const std::string& path, bool accept_damaged)
{
    if (!counted_) {
        counted_ = true;
        ++readers;
    }
    path_ = path;
    accept_damaged_ = accept_damaged;
    av_log_set_level(AV_LOG_QUIET); // failures are reported here, in words
    av_log_set_callback(heard);
    Listening listening(this);
    int r = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        return r == AVERROR_INVALIDDATA ? MediaFailure(MediaError::unreadable, path)
                                        : MediaFailure(MediaError::read_failed, path, av_text(r));
    }
    r = avformat_find_stream_info(format_, nullptr);
    if (r < 0) {
        return heard_.empty() ? MediaFailure(MediaError::read_failed, path, av_text(r))
                              : MediaFailure(MediaError::damaged_frame, path, 1, words(av_text(r)));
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
    AVDictionary* options = nullptr;
    if (!accept_damaged) {
        // The decoder stops at the first error it finds rather than repair it.
        av_dict_set(&options, "err_detect", "+crccheck+bitstream+buffer+explode", 0);
    }
    if (r >= 0) {
        r = avcodec_open2(codec_, decoder, &options);
    }
    av_dict_free(&options);
    if (r < 0) {
        return MediaFailure(MediaError::read_failed, path, av_text(r));
    }
    time_base_ = av_q2d(stream->time_base);
    AVRational rate =
        stream->avg_frame_rate.num != 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    rate_ = rate.num != 0 && rate.den != 0 ? av_q2d(rate) : 0;
    const std::string name = format_->iformat->name;
    animation_ = name == "gif" || name == "apng";
    gif_ = name == "gif";
    jpeg_ = parameters->codec_id == AV_CODEC_ID_MJPEG;
    // What libav said while it looked the file over is kept aside: a damaged
    // frame says it again when it is decoded, and a demuxer's words about the
    // file's end are said once (see end_damage).
    opened_words_ = words("");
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

// Damage that libav marks on the frame just decoded, or reported on the way
// to it: false when it stops the reading.
bool AvPictureSource::frame_damage()
{
    const std::int64_t frame = decoded_ + 1;
    std::string marks;
    const int flags = frame_->decode_error_flags;
    if ((flags & FF_DECODE_ERROR_INVALID_BITSTREAM) != 0) {
        marks += "invalid data; ";
    }
    if ((flags & FF_DECODE_ERROR_MISSING_REFERENCE) != 0) {
        marks += "a reference frame is missing; ";
    }
    if ((flags & FF_DECODE_ERROR_CONCEALMENT_ACTIVE) != 0) {
        marks += "errors concealed; ";
    }
    if ((flags & FF_DECODE_ERROR_DECODE_SLICES) != 0) {
        marks += "slices left undecoded; ";
    }
    if ((frame_->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
        marks += "the frame is marked corrupt; ";
    }
    if (!marks.empty()) {
        marks.resize(marks.size() - 2);
    }
    if (marks.empty() && heard_.empty()) {
        return true;
    }
    return damaged(MediaFailure(MediaError::damaged_frame, path_, frame, words(marks)), frame,
                   false);
}

// The damage that shows only once libav has read all it gives: a GIF cut
// inside an image or before its trailer (libav's words for it, when it has
// any, say less), or words it said that no frame took (a demuxer's, once).
// What it says of the bytes after a GIF's trailer, once every image came, is
// not the picture's. False when it stops the reading.
bool AvPictureSource::end_damage()
{
    ended_ = true;
    const GifEnd end = gif_ ? gif_end(path_) : GifEnd{};
    if (end.walked && !end.trailer) {
        words("");
        const std::int64_t started = end.images + (end.inside_image ? 1 : 0);
        MediaFailure cut = end.inside_image || end.images == 0
                               ? MediaFailure(MediaError::cut_in_frame, path_, end.images + 1)
                               : MediaFailure(MediaError::cut_after_frame, path_, end.images);
        if (!accept_damaged_) {
            problem_ = cut;
            return false;
        }
        if (!damage_.first) {
            damage_.first = cut;
        }
        // The frames that the file starts and libav did not give.
        damage_.dropped = std::max(damage_.dropped, started - decoded_);
        return true;
    }
    if (end.walked && end.images <= decoded_) {
        words(""); // about the bytes after the trailer
    } else if (heard_.empty() && !damage_.first) {
        heard_ = opened_words_;
    }
    const std::int64_t next = decoded_ + 1;
    return heard_.empty() ||
           damaged(MediaFailure(MediaError::damaged_frame, path_, next, words("")), next, true);
}

// Sends the next packet of the picture stream to the decoder: false when the
// file is at its end (the decoder is then flushed) or the reading stops.
bool AvPictureSource::read_packet()
{
    int r = av_read_frame(format_, packet_);
    if (r == AVERROR_EOF) {
        flushed_ = true;
        avcodec_send_packet(codec_, nullptr); // the frames still held come out
        return true;
    }
    const std::int64_t frame = decoded_ + 1;
    if (r < 0) {
        if (!damaged(MediaFailure(MediaError::damaged_frame, path_, frame, words(av_text(r))),
                     frame, true)) {
            return false;
        }
        flushed_ = true;
        avcodec_send_packet(codec_, nullptr);
        return true;
    }
    if (packet_->stream_index != stream_) {
        av_packet_unref(packet_);
        return true;
    }
    MediaFailure problem;
    if ((packet_->flags & AV_PKT_FLAG_CORRUPT) != 0) {
        problem = MediaFailure(MediaError::damaged_frame, path_, frame,
                               words("the demuxer marks its data corrupt"));
    } else if (jpeg_ &&
               jpeg_end(packet_->data, static_cast<std::size_t>(packet_->size)) == JpegEnd::cut) {
        problem = MediaFailure(MediaError::cut_in_frame, path_, frame);
    }
    r = avcodec_send_packet(codec_, packet_);
    av_packet_unref(packet_);
    const bool lost = r < 0 && r != AVERROR(EAGAIN);
    if (lost) {
        problem = MediaFailure(MediaError::damaged_frame, path_, frame, words(av_text(r)));
    }
    return !problem || damaged(problem, frame, lost);
}

bool AvPictureSource::next(Picture& picture, double& start, double& duration)
{
    if (problem_ || ended_) {
        return false;
    }
    Listening listening(this);
    for (;;) {
        int r = avcodec_receive_frame(codec_, frame_);
        if (r == 0) {
            if (!frame_damage()) {
                av_frame_unref(frame_);
                return false;
            }
            return receive(picture, start, duration);
        }
        if (r == AVERROR_EOF) {
            end_damage();
            return false;
        }
        if (r != AVERROR(EAGAIN)) {
            const std::int64_t frame = decoded_ + 1;
            if (!damaged(MediaFailure(MediaError::damaged_frame, path_, frame, words(av_text(r))),
                         frame, true) ||
                flushed_) {
                if (!problem_) {
                    end_damage();
                }
                return false;
            }
        } else if (flushed_) {
            end_damage();
            return false;
        }
        if (!read_packet()) {
            return false;
        }
    }
}

PictureSource* make_av_source()
{
    return new AvPictureSource();
}

} // namespace tandemix::fli
