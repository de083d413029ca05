// SPDX-License-Identifier: MIT
#include "media/av_text.h"
#include "media/gif_writer.h"
#include "media/media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <vector>

namespace tandemix::fli {

namespace {

const char* muxer_of(MediaKind kind)
{
    switch (kind) {
    case MediaKind::mp4: return "mp4";
    case MediaKind::webm: return "webm";
    case MediaKind::mkv: return "matroska";
    case MediaKind::gif: return "gif";
    case MediaKind::apng: return "apng";
    case MediaKind::wav: return "wav";
    }
    return "";
}

// The first encoder of `names` that this build of libavcodec has.
const AVCodec* first_encoder(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (const AVCodec* c = avcodec_find_encoder_by_name(name)) {
            return c;
        }
    }
    return nullptr;
}

AVSampleFormat sample_format_of(SampleKind kind)
{
    switch (kind) {
    case SampleKind::u8: return AV_SAMPLE_FMT_U8;
    case SampleKind::s16: return AV_SAMPLE_FMT_S16;
    case SampleKind::f32: return AV_SAMPLE_FMT_FLT;
    }
    return AV_SAMPLE_FMT_FLT;
}

// The encoder's sample format: `wanted` if it takes it, else its first.
AVSampleFormat pick_sample_format(const AVCodec* codec, AVSampleFormat wanted)
{
    const AVSampleFormat* formats = codec->sample_fmts;
    if (formats == nullptr) {
        return wanted;
    }
    for (const AVSampleFormat* f = formats; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == wanted) {
            return wanted;
        }
    }
    return formats[0];
}

// The encoder's rate: `wanted` if it takes it, else the nearest above (or its highest).
int pick_rate(const AVCodec* codec, int wanted)
{
    const int* rates = codec->supported_samplerates;
    if (rates == nullptr) {
        return wanted;
    }
    int best = 0;
    for (const int* r = rates; *r != 0; ++r) {
        if (*r == wanted) {
            return wanted;
        }
        if ((*r > wanted && (best < wanted || *r < best)) || (best<wanted&& * r> best)) {
            best = *r;
        }
    }
    return best;
}

// The video encoder for `kind` that this build of libavcodec has, with the
// pixels it takes in `pixels`; null when there is none.
const AVCodec* video_encoder(MediaKind kind, AVPixelFormat& pixels)
{
    pixels = AV_PIX_FMT_YUV420P;
    switch (kind) {
    case MediaKind::mp4: return first_encoder({"libx264", "mpeg4"});
    case MediaKind::webm:
    case MediaKind::mkv: return first_encoder({"libvpx-vp9", "libvpx"});
    case MediaKind::gif: pixels = AV_PIX_FMT_PAL8; return avcodec_find_encoder(AV_CODEC_ID_GIF);
    case MediaKind::apng: pixels = AV_PIX_FMT_RGB24; return avcodec_find_encoder(AV_CODEC_ID_APNG);
    case MediaKind::wav: break;
    }
    return nullptr;
}

// The options that the video encoder `c` (named `name`) opens with: those
// that ffmpeg takes as a dictionary, returned for the caller to free, and
// those set on `c` itself.
AVDictionary* video_options(AVCodecContext* c, const std::string& name)
{
    AVDictionary* options = nullptr;
    if (name == "libx264") {
        av_dict_set(&options, "preset", "faster", 0);
        av_dict_set(&options, "crf", "12", 0);
        av_dict_set(&options, "tune", "animation", 0);
    } else if (name == "libvpx-vp9" || name == "libvpx") {
        av_dict_set(&options, "crf", "12", 0);
        av_dict_set(&options, "b", "0", 0);
        av_dict_set(&options, "deadline", "realtime", 0);
        av_dict_set(&options, "cpu-used", "8", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        c->thread_count = 0;
    } else if (name == "apng") {
        c->compression_level = 1; // zlib's fastest: the pictures are flat and pack well anyway
    } else if (name == "mpeg4") {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 2;
    }
    return options;
}

// The sound encoder for `kind` that this build of libavcodec has; null when
// there is none. WAV keeps 8-bit sound as it is and takes floats as 16-bit.
const AVCodec* sound_encoder(MediaKind kind, SampleKind samples, AVSampleFormat& wanted)
{
    wanted = sample_format_of(samples);
    switch (kind) {
    case MediaKind::mp4: return avcodec_find_encoder(AV_CODEC_ID_AAC);
    case MediaKind::webm:
    case MediaKind::mkv: return first_encoder({"libopus", "libvorbis"});
    case MediaKind::wav:
        if (wanted == AV_SAMPLE_FMT_FLT) {
            wanted = AV_SAMPLE_FMT_S16;
        }
        return avcodec_find_encoder(samples == SampleKind::u8 ? AV_CODEC_ID_PCM_U8
                                                              : AV_CODEC_ID_PCM_S16LE);
    case MediaKind::gif:
    case MediaKind::apng: break;
    }
    return nullptr;
}

// --- Colours ---

// A picture of colour indices as YUV 4:2:0 (BT.601, limited range) through
// its palette: each colour converted once, a luma sample per pixel from the
// table and each chroma sample the mean of its 2 x 2 pixels' (the last row
// or column repeated at an odd side), rounded once. Exact for the nearest
// neighbour pictures that render scales, where a colour conversion of RGB
// rows would work out the same few colours at every pixel.
void yuv420_of_indices(const std::uint8_t* pixels, const std::uint32_t* colours, int width,
                       int height, std::uint8_t* const planes[], const int strides[])
{
    std::array<std::uint8_t, 256> luma{};
    std::array<std::int32_t, 256> cb{}, cr{}; // in 1/256 of a level
    for (std::size_t i = 0; i < 256; ++i) {
        const double r = (colours[i] >> 16) & 0xFF, g = (colours[i] >> 8) & 0xFF,
                     b = colours[i] & 0xFF;
        luma[i] = static_cast<std::uint8_t>(
            std::lround(16 + 219.0 / 255 * (0.299 * r + 0.587 * g + 0.114 * b)));
        cb[i] = static_cast<std::int32_t>(
            std::lround(256 * (128 + 224.0 / 255 * (-0.168736 * r - 0.331264 * g + 0.5 * b))));
        cr[i] = static_cast<std::int32_t>(
            std::lround(256 * (128 + 224.0 / 255 * (0.5 * r - 0.418688 * g - 0.081312 * b))));
    }
    const auto w = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = pixels + static_cast<std::size_t>(y) * w;
        std::uint8_t* to = planes[0] + static_cast<std::ptrdiff_t>(y) * strides[0];
        for (std::size_t x = 0; x < w; ++x) {
            to[x] = luma[from[x]];
        }
    }
    for (int y = 0; y < (height + 1) / 2; ++y) {
        const std::uint8_t* top = pixels + static_cast<std::size_t>(2 * y) * w;
        const std::uint8_t* bottom = 2 * y + 1 < height ? top + w : top;
        std::uint8_t* u = planes[1] + static_cast<std::ptrdiff_t>(y) * strides[1];
        std::uint8_t* v = planes[2] + static_cast<std::ptrdiff_t>(y) * strides[2];
        for (std::size_t x = 0; 2 * x < w; ++x) {
            const std::size_t left = 2 * x, right = 2 * x + 1 < w ? 2 * x + 1 : 2 * x;
            const std::uint8_t a = top[left], b = top[right], c = bottom[left], d = bottom[right];
            u[x] = static_cast<std::uint8_t>((cb[a] + cb[b] + cb[c] + cb[d] + 512) >> 10);
            v[x] = static_cast<std::uint8_t>((cr[a] + cr[b] + cr[c] + cr[d] + 512) >> 10);
        }
    }
}

// --- Matroska's display size ---

// One EBML element: its id (with its length marker), where its data starts
// and how long it is; false past `end` or at a size it cannot read.
struct Element {
    std::uint32_t id = 0;
    std::size_t data = 0, size = 0;
};
bool read_element(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t end, Element& e)
{
    auto number = [&](std::size_t& p, bool keep_marker, std::uint64_t& v) {
        if (p >= end || b[p] == 0) {
            return false;
        }
        int length = 1;
        while ((b[p] & (0x80 >> (length - 1))) == 0) {
            ++length;
        }
        if (p + static_cast<std::size_t>(length) > end) {
            return false;
        }
        v = keep_marker ? b[p] : b[p] & (0xFFu >> length);
        bool unknown = v == (0xFFu >> length);
        for (int i = 1; i < length; ++i) {
            v = v << 8 | b[p + static_cast<std::size_t>(i)];
            unknown = unknown && b[p + static_cast<std::size_t>(i)] == 0xFF;
        }
        p += static_cast<std::size_t>(length);
        if (!keep_marker && unknown) {
            v = end - p; // a size left open: to the end of what was read
        }
        return true;
    };
    std::uint64_t id = 0, size = 0;
    if (!number(at, true, id) || id > 0xFFFFFFFF || !number(at, false, size)) {
        return false;
    }
    e.id = static_cast<std::uint32_t>(id);
    e.data = at;
    e.size = static_cast<std::size_t>(std::min<std::uint64_t>(size, end - at));
    return true;
}

// The first element `id` among those from `at` to `end`.
std::optional<Element> find_element(const std::vector<std::uint8_t>& b, std::size_t at,
                                    std::size_t end, std::uint32_t id)
{
    Element e;
    while (at < end && read_element(b, at, end, e)) {
        if (e.id == id) {
            return e;
        }
        at = e.data + e.size;
    }
    return std::nullopt;
}

// The Matroska muxer stores a display width of width x aspect, rounded, and
// the height as it is: 533 x 400 for 640 x 400 at 5:6, not quite 4:3. Its
// values are set again in place to the exact shape (640 x 480), in the bytes
// they hold, the file being ours and complete.
MediaFailure matroska_display_size(const std::string& path, int width, int height,
                                   AVRational aspect)
{
    if (aspect.num <= 0 || aspect.den <= 0 || aspect.num == aspect.den) {
        return {};
    }
    std::uint64_t display_width = static_cast<std::uint64_t>(width);
    std::uint64_t display_height = static_cast<std::uint64_t>(height);
    if (aspect.num < aspect.den) {
        display_height = display_height * static_cast<std::uint64_t>(aspect.den);
        display_width *= static_cast<std::uint64_t>(aspect.num);
    } else {
        display_width *= static_cast<std::uint64_t>(aspect.num);
        display_height *= static_cast<std::uint64_t>(aspect.den);
    }
    std::uint64_t g = std::gcd(display_width, display_height);
    // The smallest multiple of the shape at least the picture's width.
    std::uint64_t w = display_width / g, h = display_height / g;
    std::uint64_t k = std::max<std::uint64_t>(1, (static_cast<std::uint64_t>(width) + w - 1) / w);
    display_width = w * k;
    display_height = h * k;
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<std::uint8_t> head(1 << 16);
    file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(file.gcount()));
    file.clear();
    const std::size_t end = head.size();
    Element header;
    std::optional<Element> segment, tracks, entry, video, dw, dh;
    if (read_element(head, 0, end, header)) {
        segment = find_element(head, header.data + header.size, end, 0x18538067);
    }
    if (segment) {
        tracks = find_element(head, segment->data, segment->data + segment->size, 0x1654AE6B);
    }
    if (tracks) {
        entry = find_element(head, tracks->data, tracks->data + tracks->size, 0xAE);
    }
    if (entry) {
        video = find_element(head, entry->data, entry->data + entry->size, 0xE0);
    }
    if (video) {
        dw = find_element(head, video->data, video->data + video->size, 0x54B0);
        dh = find_element(head, video->data, video->data + video->size, 0x54BA);
    }
    auto fits = [](const std::optional<Element>& e, std::uint64_t v) {
        return e && e->size >= 1 && e->size <= 8 && (e->size == 8 || v >> (8 * e->size) == 0);
    };
    if (!fits(dw, display_width) || !fits(dh, display_height)) {
        return {}; // not where the muxer puts them: the rounded size stays
    }
    for (const auto& [e, v] : {std::pair{*dw, display_width}, std::pair{*dh, display_height}}) {
        for (std::size_t i = 0; i < e.size; ++i) {
            head[e.data + i] = static_cast<std::uint8_t>(v >> (8 * (e.size - 1 - i)));
        }
        file.seekp(static_cast<std::streamoff>(e.data));
        file.write(reinterpret_cast<const char*>(&head[e.data]),
                   static_cast<std::streamsize>(e.size));
    }
    file.flush();
    if (!file) {
        return MediaFailure(MediaError::writing_failed, std::strerror(errno));
    }
    return {};
}

} // namespace

// The writer on ffmpeg's libraries.
class AvMediaWriter final : public MediaSink {
public:
    AvMediaWriter();
    ~AvMediaWriter() override;
    AvMediaWriter(const AvMediaWriter&) = delete;
    AvMediaWriter& operator=(const AvMediaWriter&) = delete;

    MediaFailure open(const std::string& path, MediaKind kind, const VideoStream* video,
                      const AudioStream* audio) override;
    std::string codecs() const override;
    int audio_rate() const override;
    MediaFailure picture_rgb(const std::uint8_t* rgb, std::int64_t pts,
                             std::int64_t duration) override;
    MediaFailure picture_indexed(const std::uint8_t* pixels, const std::uint32_t* colours,
                                 std::int64_t pts, std::int64_t duration) override;
    MediaFailure sound(const void* samples, std::size_t frames) override;
    MediaFailure finish() override;

private:
    struct State;
    std::unique_ptr<State> s_;
};

struct AvMediaWriter::State {
    std::string file_path;
    AVFormatContext* format = nullptr;
    bool header_written = false;

    AVCodecContext* video = nullptr;
    AVStream* video_stream = nullptr;
    SwsContext* scale = nullptr;
    AVFrame* picture = nullptr;
    // Durations of the pictures sent, by pts: the encoders of picture
    // sequences leave them to the muxer, which takes each frame's delay from it.
    std::map<std::int64_t, std::int64_t> durations;
    std::int64_t last_duration = 0;
    // MP4 keeps a sample's duration as the gap to the next one's decoding
    // time, and the last one's as given: the video packet last in decoding
    // order waits (in the encoder's time base), so that its duration can be
    // made to end the track where the last picture ends (which, with frames
    // reordered and held for different times, its own duration does not).
    AVPacket* waiting = nullptr;
    std::optional<std::int64_t> first_dts;
    std::int64_t pictures_start = 0, pictures_end = 0;
    MediaKind kind = MediaKind::mp4;

    AVCodecContext* audio = nullptr;
    AVStream* audio_stream = nullptr;
    AudioStream audio_in;
    SwrContext* resample = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* sound = nullptr;
    std::int64_t sound_pts = 0;
    AVPacket* packet = nullptr;

    ~State()
    {
        if (format != nullptr) {
            if (format->pb != nullptr) {
                avio_closep(&format->pb);
            }
            avformat_free_context(format);
        }
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        sws_freeContext(scale);
        swr_free(&resample);
        if (fifo != nullptr) {
            av_audio_fifo_free(fifo);
        }
        av_frame_free(&picture);
        av_frame_free(&sound);
        av_packet_free(&packet);
        av_packet_free(&waiting);
    }

    // The stages of open(), in order. The muxer of `container` for `path`:
    MediaFailure open_container(const std::string& path, MediaKind container);
    // A video stream of `in` with its encoder, and the picture it is given:
    MediaFailure add_video(const VideoStream& in);
    // A sound stream of `in` with its encoder, and the converter and FIFO before it:
    MediaFailure add_audio(const AudioStream& in);
    // The file at `path`, created, and the container's header in it:
    MediaFailure start_file(const std::string& path);

    // True when the container keeps the codecs' headers (set on each encoder).
    bool global_header() const { return (format->oformat->flags & AVFMT_GLOBALHEADER) != 0; }

    // A stream of the container with an encoder context of `codec` and the
    // frame that the encoder is given; false when they cannot be allocated.
    bool new_stream(const AVCodec* codec, AVCodecContext*& context, AVStream*& stream,
                    AVFrame*& frame)
    {
        context = avcodec_alloc_context3(codec);
        stream = avformat_new_stream(format, nullptr);
        frame = av_frame_alloc();
        return context != nullptr && stream != nullptr && frame != nullptr;
    }

    // Takes every packet that `codec` has ready and hands it to the muxer.
    MediaFailure drain(AVCodecContext* codec, AVStream* stream)
    {
        for (;;) {
            int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
                return {};
            }
            if (r < 0) {
                return MediaFailure(MediaError::encoding_failed, av_text(r));
            }
            if (codec == video) {
                auto d = durations.find(packet->pts);
                if (d != durations.end()) {
                    packet->duration = d->second;
                    durations.erase(d);
                }
                if (kind == MediaKind::mp4) {
                    if (MediaFailure f = wait_mp4(stream)) {
                        return f;
                    }
                    continue;
                }
            }
            if (MediaFailure f = write_packet(packet, codec, stream)) {
                return f;
            }
        }
    }

    // `p` in `stream`'s time base, to the muxer.
    MediaFailure write_packet(AVPacket* p, AVCodecContext* codec, AVStream* stream)
    {
        av_packet_rescale_ts(p, codec->time_base, stream->time_base);
        p->stream_index = stream->index;
        int r = av_interleaved_write_frame(format, p);
        if (r < 0) {
            return MediaFailure(MediaError::writing_failed, av_text(r));
        }
        return {};
    }

    // The video packet just encoded waits in place of the one before, which
    // goes to the muxer.
    MediaFailure wait_mp4(AVStream* stream)
    {
        if (!first_dts) {
            first_dts = packet->dts;
            pictures_start = packet->pts;
        }
        pictures_start = std::min(pictures_start, packet->pts);
        pictures_end = std::max(pictures_end, packet->pts + packet->duration);
        if (waiting == nullptr) {
            waiting = av_packet_alloc();
            if (waiting == nullptr) {
                return MediaFailure(MediaError::no_memory);
            }
        } else if (MediaFailure f = write_packet(waiting, video, stream)) {
            return f;
        }
        av_packet_move_ref(waiting, packet);
        return {};
    }

    // The last video packet of an MP4 file. The samples' durations (their
    // decoding times' gaps, the last one's its own) add up to the track's
    // length, and the muxer takes the presentation's end from the pictures'
    // times: both are made the pictures' span, the packet decoded no earlier
    // than its picture less the decoder's delay, and lasting to the end.
    MediaFailure last_mp4_packet()
    {
        if (waiting == nullptr || waiting->data == nullptr) {
            return {};
        }
        const std::int64_t delay = pictures_start - *first_dts;
        const std::int64_t dts = std::max(waiting->dts, waiting->pts - delay);
        const std::int64_t to_end = pictures_end - pictures_start - (dts - *first_dts);
        if (to_end > 0 && dts <= waiting->pts) {
            waiting->dts = dts;
            waiting->duration = to_end;
        }
        return write_packet(waiting, video, video_stream);
    }

    MediaFailure send(AVCodecContext* codec, AVStream* stream, AVFrame* frame)
    {
        int r = avcodec_send_frame(codec, frame);
        if (r < 0) {
            return MediaFailure(MediaError::encoding_failed, av_text(r));
        }
        return drain(codec, stream);
    }

    // Encodes whole encoder frames from the FIFO; at the end, what is left too.
    MediaFailure encode_sound(bool last)
    {
        int size = audio->frame_size > 0 ? audio->frame_size : 1024;
        while (av_audio_fifo_size(fifo) >= size || (last && av_audio_fifo_size(fifo) > 0)) {
            int take = std::min(size, av_audio_fifo_size(fifo));
            av_frame_unref(sound);
            sound->format = audio->sample_fmt;
            av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
            sound->sample_rate = audio->sample_rate;
            // An encoder of fixed frames gets its last one filled out with silence.
            bool fixed = (audio->codec->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE |
                                                        AV_CODEC_CAP_SMALL_LAST_FRAME)) == 0 &&
                         audio->frame_size > 0;
            sound->nb_samples = fixed ? size : take;
            if (av_frame_get_buffer(sound, 0) < 0) {
                return MediaFailure(MediaError::no_memory);
            }
            if (fixed && take < size) {
                av_samples_set_silence(sound->extended_data, 0, size, audio->ch_layout.nb_channels,
                                       audio->sample_fmt);
            }
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound->extended_data), take);
            sound->pts = sound_pts;
            sound_pts += sound->nb_samples;
            if (MediaFailure f = send(audio, audio_stream, sound)) {
                return f;
            }
        }
        return {};
    }
};

AvMediaWriter::AvMediaWriter() : s_(std::make_unique<State>())
{
    av_log_set_level(AV_LOG_ERROR); // the encoders' notes are not the user's business
}
AvMediaWriter::~AvMediaWriter() = default;

MediaFailure AvMediaWriter::open(const std::string& path, MediaKind kind, const VideoStream* video,
                                 const AudioStream* audio)
{
    State& s = *s_;
    if (MediaFailure f = s.open_container(path, kind)) {
        return f;
    }
    if (video != nullptr) {
        if (MediaFailure f = s.add_video(*video)) {
            return f;
        }
    }
    if (audio != nullptr) {
        if (MediaFailure f = s.add_audio(*audio)) {
            return f;
        }
    }
    return s.start_file(path);
}

MediaFailure AvMediaWriter::State::open_container(const std::string& path, MediaKind container)
{
    kind = container;
    packet = av_packet_alloc();
    if (packet == nullptr) {
        return MediaFailure(MediaError::no_memory);
    }
    int r = avformat_alloc_output_context2(&format, nullptr, muxer_of(kind), path.c_str());
    if (r < 0) {
        return MediaFailure(MediaError::no_muxer, muxer_of(kind), av_text(r));
    }
    return {};
}

MediaFailure AvMediaWriter::State::add_video(const VideoStream& in)
{
    AVPixelFormat pixels = AV_PIX_FMT_NONE;
    const AVCodec* codec = video_encoder(kind, pixels);
    if (codec == nullptr) {
        return MediaFailure(MediaError::no_video_encoder, muxer_of(kind));
    }
    if (!new_stream(codec, video, video_stream, picture)) {
        return MediaFailure(MediaError::no_memory);
    }
    AVCodecContext* c = video;
    c->width = in.width;
    c->height = in.height;
    c->pix_fmt = pixels;
    c->time_base = AVRational{in.time_num, in.time_den};
    c->sample_aspect_ratio = AVRational{in.sar_num, in.sar_den};
    if (in.rate_num > 0) {
        // Held pictures: the rate they typically change at, which x264's
        // rate control takes each picture's share of a second from.
        c->framerate = AVRational{in.rate_num, in.rate_den};
        // A key frame every two seconds or so, for seeking.
        c->gop_size = std::max(1, 2 * in.rate_num / std::max(1, in.rate_den));
    }
    if (pixels == AV_PIX_FMT_YUV420P) {
        // The colours are made as BT.601 in the limited range, and said so.
        c->colorspace = AVCOL_SPC_SMPTE170M;
        c->color_range = AVCOL_RANGE_MPEG;
    }
    if (global_header()) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const std::string name = codec->name;
    AVDictionary* options = video_options(c, name);
    int r = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (r < 0) {
        return MediaFailure(MediaError::encoder_not_started, name, av_text(r));
    }
    avcodec_parameters_from_context(video_stream->codecpar, c);
    video_stream->time_base = c->time_base;
    video_stream->sample_aspect_ratio = c->sample_aspect_ratio;
    if (in.rate_num > 0 && !in.held) {
        video_stream->avg_frame_rate = c->framerate;
        video_stream->r_frame_rate = c->framerate;
    }
    picture->format = pixels;
    picture->width = c->width;
    picture->height = c->height;
    if (av_frame_get_buffer(picture, 0) < 0) {
        return MediaFailure(MediaError::no_memory);
    }
    if (pixels == AV_PIX_FMT_YUV420P) {
        scale = sws_getContext(c->width, c->height, AV_PIX_FMT_RGB24, c->width, c->height,
                               AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
        if (scale == nullptr) {
            return MediaFailure(MediaError::no_colour_conversion);
        }
    }
    return {};
}

MediaFailure AvMediaWriter::State::add_audio(const AudioStream& in)
{
    AVSampleFormat wanted = AV_SAMPLE_FMT_NONE;
    const AVCodec* codec = sound_encoder(kind, in.samples, wanted);
    if (codec == nullptr) {
        return MediaFailure(MediaError::no_sound_encoder, muxer_of(kind));
    }
    if (!new_stream(codec, audio, audio_stream, sound)) {
        return MediaFailure(MediaError::no_memory);
    }
    AVCodecContext* c = audio;
    c->sample_fmt = pick_sample_format(codec, wanted);
    c->sample_rate = pick_rate(codec, in.rate_hz);
    av_channel_layout_default(&c->ch_layout, in.channels);
    c->time_base = AVRational{1, c->sample_rate};
    if (codec->id == AV_CODEC_ID_AAC || codec->id == AV_CODEC_ID_OPUS) {
        // AAC holds at most 6 bits a sample (a voice's low rate caps it).
        c->bit_rate =
            std::min<std::int64_t>(96'000, 6 * std::int64_t{c->sample_rate}) * in.channels;
    }
    if (global_header()) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    int r = avcodec_open2(c, codec, nullptr);
    if (r < 0) {
        return MediaFailure(MediaError::encoder_not_started, codec->name, av_text(r));
    }
    avcodec_parameters_from_context(audio_stream->codecpar, c);
    audio_stream->time_base = c->time_base;
    audio_in = in;
    AVChannelLayout in_layout{};
    av_channel_layout_default(&in_layout, in.channels);
    r = swr_alloc_set_opts2(&resample, &c->ch_layout, c->sample_fmt, c->sample_rate, &in_layout,
                            sample_format_of(in.samples), in.rate_hz, 0, nullptr);
    av_channel_layout_uninit(&in_layout);
    if (r < 0 || swr_init(resample) < 0) {
        return MediaFailure(MediaError::no_sound_conversion);
    }
    fifo = av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, 4096);
    if (fifo == nullptr) {
        return MediaFailure(MediaError::no_memory);
    }
    return {};
}

MediaFailure AvMediaWriter::State::start_file(const std::string& file)
{
    file_path = file;
    int r = avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) {
        return MediaFailure(MediaError::file_not_written, file, av_text(r));
    }
    AVDictionary* options = nullptr;
    if (kind == MediaKind::gif) {
        av_dict_set(&options, "loop", "0", 0); // play over and over
    } else if (kind == MediaKind::apng) {
        av_dict_set(&options, "plays", "0", 0);
    } else if (kind == MediaKind::webm || kind == MediaKind::mkv) {
        // No checksums over the elements, so that the display size can be
        // set right after the end (matroska_display_size).
        av_dict_set(&options, "write_crc32", "0", 0);
    }
    r = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (r < 0) {
        return MediaFailure(MediaError::header_not_written, av_text(r));
    }
    header_written = true;
    return {};
}

std::string AvMediaWriter::codecs() const
{
    std::string text;
    if (s_->video != nullptr) {
        text = s_->video->codec->name;
    }
    if (s_->audio != nullptr) {
        text += (text.empty() ? "" : ", ") + std::string(s_->audio->codec->name);
    }
    return text;
}

int AvMediaWriter::audio_rate() const
{
    return s_->audio != nullptr ? s_->audio->sample_rate : 0;
}

MediaFailure AvMediaWriter::picture_rgb(const std::uint8_t* rgb, std::int64_t pts,
                                        std::int64_t duration)
{
    State& s = *s_;
    if (av_frame_make_writable(s.picture) < 0) {
        return MediaFailure(MediaError::no_memory);
    }
    int width = s.video->width;
    int height = s.video->height;
    if (s.scale != nullptr) {
        const std::uint8_t* rows[1] = {rgb};
        const int strides[1] = {3 * width};
        sws_scale(s.scale, rows, strides, 0, height, s.picture->data, s.picture->linesize);
    } else {
        for (int y = 0; y < height; ++y) {
            std::memcpy(s.picture->data[0] +
                            static_cast<std::ptrdiff_t>(y) * s.picture->linesize[0],
                        rgb + static_cast<std::ptrdiff_t>(y) * 3 * width,
                        static_cast<std::size_t>(3 * width));
        }
    }
    s.picture->pts = pts;
    s.durations[pts] = duration;
    s.last_duration = duration;
    return s.send(s.video, s.video_stream, s.picture);
}

MediaFailure AvMediaWriter::picture_indexed(const std::uint8_t* pixels,
                                            const std::uint32_t* colours, std::int64_t pts,
                                            std::int64_t duration)
{
    State& s = *s_;
    if (av_frame_make_writable(s.picture) < 0) {
        return MediaFailure(MediaError::no_memory);
    }
    const int width = s.video->width;
    const int height = s.video->height;
    if (s.video->pix_fmt == AV_PIX_FMT_YUV420P) {
        yuv420_of_indices(pixels, colours, width, height, s.picture->data, s.picture->linesize);
    } else if (s.video->pix_fmt == AV_PIX_FMT_RGB24) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row =
                s.picture->data[0] + static_cast<std::ptrdiff_t>(y) * s.picture->linesize[0];
            const std::uint8_t* from = pixels + static_cast<std::ptrdiff_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                const std::uint32_t c = colours[from[x]];
                row[3 * x] = static_cast<std::uint8_t>(c >> 16);
                row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(c);
            }
        }
    } else {
        for (int y = 0; y < height; ++y) {
            std::memcpy(
                s.picture->data[0] + static_cast<std::ptrdiff_t>(y) * s.picture->linesize[0],
                pixels + static_cast<std::ptrdiff_t>(y) * width, static_cast<std::size_t>(width));
        }
        std::memcpy(s.picture->data[1], colours, 256 * sizeof(std::uint32_t));
    }
    s.picture->pts = pts;
    s.durations[pts] = duration;
    s.last_duration = duration;
    return s.send(s.video, s.video_stream, s.picture);
}

MediaFailure AvMediaWriter::sound(const void* samples, std::size_t frames)
{
    State& s = *s_;
    if (frames == 0) {
        return {};
    }
    int in = static_cast<int>(frames);
    int room = swr_get_out_samples(s.resample, in);
    std::vector<std::uint8_t*> planes(static_cast<std::size_t>(s.audio->ch_layout.nb_channels));
    int linesize = 0;
    if (av_samples_alloc(planes.data(), &linesize, s.audio->ch_layout.nb_channels, room,
                         s.audio->sample_fmt, 0) < 0) {
        return MediaFailure(MediaError::no_memory);
    }
    const auto* input = static_cast<const std::uint8_t*>(samples);
    int out = swr_convert(s.resample, planes.data(), room, &input, in);
    MediaFailure failure;
    if (out < 0) {
        failure = MediaFailure(MediaError::sound_conversion_failed, av_text(out));
    } else if (av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(planes.data()), out) < out) {
        failure = MediaFailure(MediaError::no_memory);
    }
    av_freep(&planes[0]);
    return failure ? failure : s.encode_sound(false);
}

MediaFailure AvMediaWriter::finish()
{
    State& s = *s_;
    if (s.audio != nullptr) {
        // What the converter still holds, then the encoder's last frame.
        int room = swr_get_out_samples(s.resample, 0);
        if (room > 0) {
            std::vector<std::uint8_t*> planes(
                static_cast<std::size_t>(s.audio->ch_layout.nb_channels));
            int linesize = 0;
            if (av_samples_alloc(planes.data(), &linesize, s.audio->ch_layout.nb_channels, room,
                                 s.audio->sample_fmt, 0) < 0) {
                return MediaFailure(MediaError::no_memory);
            }
            int out = swr_convert(s.resample, planes.data(), room, nullptr, 0);
            if (out > 0) {
                av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(planes.data()), out);
            }
            av_freep(&planes[0]);
        }
        if (MediaFailure f = s.encode_sound(true)) {
            return f;
        }
        if (MediaFailure f = s.send(s.audio, s.audio_stream, nullptr)) {
            return f;
        }
    }
    if (s.video != nullptr) {
        if (MediaFailure f = s.send(s.video, s.video_stream, nullptr)) {
            return f;
        }
        if (MediaFailure f = s.last_mp4_packet()) {
            return f;
        }
    }
    if (s.kind == MediaKind::apng && s.video != nullptr) {
        // The muxer takes each delay from the next picture; the last one's is given.
        AVRational last =
            av_mul_q(AVRational{static_cast<int>(s.last_duration), 1}, s.video->time_base);
        av_opt_set_q(s.format->priv_data, "final_delay", last, 0);
    } else if (s.kind == MediaKind::gif && s.video != nullptr) {
        av_opt_set_int(s.format->priv_data, "final_delay", s.last_duration, 0); // centiseconds
    }
    int r = av_write_trailer(s.format);
    if (r < 0) {
        return MediaFailure(MediaError::end_not_written, av_text(r));
    }
    r = avio_closep(&s.format->pb);
    if (r < 0) {
        return MediaFailure(MediaError::writing_failed, av_text(r));
    }
    if ((s.kind == MediaKind::webm || s.kind == MediaKind::mkv) && s.video != nullptr) {
        return matroska_display_size(s.file_path, s.video->width, s.video->height,
                                     s.video->sample_aspect_ratio);
    }
    return {};
}

// GIF files through the writer of their own (media/gif_writer.h), every
// other kind through libav.
MediaSink* make_av_sink()
{
    return make_kind_sink([](MediaFailure&) -> MediaSink* { return new AvMediaWriter(); });
}

} // namespace tandemix::fli
