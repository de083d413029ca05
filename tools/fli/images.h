// Pictures in for `fli make`: PNG files through libpng (indexed ones keep
// their indices and palette), and everything else that libavformat reads
// (GIF, JPEG, videos) through ffmpeg's libraries, as true colour.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace tandemix::fli {

// One 320 x 200 picture.
struct Picture {
    bool indexed = false;
    std::vector<std::uint8_t> indices;       // 64,000 colour indices (indexed)
    std::array<std::uint8_t, 768> palette{}; // 8-bit red, green, blue (indexed)
    std::vector<std::uint8_t> rgba;          // 320 x 200 x 4, opaque (true colour)
    bool ring_frame = false;                 // a PNG that `fli frames` marked as its ring frame
};

// True when the file at `path` starts with the PNG signature.
bool is_png(const std::string& path);

// Reads the PNG at `path` into `picture` (only its kind, size and marks
// when `header_only`). "" on success, else what is wrong, naming the file.
std::string read_png(const std::string& path, Picture& picture, bool header_only);

// The frames of a file that libavformat reads, one at a time, in true colour
// composited over black.
class AvPictures {
public:
    AvPictures() = default;
    ~AvPictures();
    AvPictures(const AvPictures&) = delete;
    AvPictures& operator=(const AvPictures&) = delete;

    // "" when the file opens and holds a 320 x 200 picture stream, else what
    // is wrong, naming the file.
    std::string open(const std::string& path);
    // The next frame, its start and its duration in seconds (0 when the file
    // does not say). False at the end, or on a failure that problem() names.
    bool next(Picture& picture, double& start, double& duration);
    const std::string& problem() const { return problem_; }
    // A format whose frames carry their own delays (GIF, APNG) rather than
    // a frame rate.
    bool animation() const { return animation_; }
    // The stream's frame rate, or 0 when it has none.
    double rate() const { return rate_; }

private:
    bool receive(Picture& picture, double& start, double& duration);

    std::string path_;
    std::string problem_;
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

} // namespace tandemix::fli
