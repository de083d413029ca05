// Pictures in for `fli make`: PNG files through libpng (indexed ones keep
// their indices and palette), and everything else that libavformat reads
// (GIF, JPEG, videos) through ffmpeg's libraries, as true colour.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tandemix::fli {

// One picture: 320 x 200 from read_png unless `any_size`; from AvPictures
// of the frame's own size.
struct Picture {
    bool indexed = false;
    std::vector<std::uint8_t> indices;       // width x height colour indices (indexed)
    std::array<std::uint8_t, 768> palette{}; // 8-bit red, green, blue (indexed)
    std::vector<std::uint8_t> rgba;          // width x height x 4, opaque (true colour)
    bool ring_frame = false;                 // a PNG that `fli frames` marked as its ring frame
    std::uint32_t width = 320;
    std::uint32_t height = 200;
};

// True when the file at `path` starts with the PNG signature.
bool is_png(const std::string& path);

// Reads the PNG at `path` into `picture` (only its kind, size and marks
// when `header_only`); a size other than 320 x 200 is wrong unless
// `any_size` (up to `max_side` on each side). "" on success, else what is
// wrong, naming the file.
std::string read_png(const std::string& path, Picture& picture, bool header_only,
                     bool any_size = false, std::uint32_t max_side = 0);

// Composites true-colour pixels over black: the file has no transparency.
void over_black(std::vector<std::uint8_t>& rgba);
// What is wrong with a picture of another size than 320 x 200.
std::string size_problem(int width, int height);

class PictureSource;

// The frames of a file that libavformat reads, one at a time, in true colour
// composited over black (through the media module).
class AvPictures {
public:
    AvPictures();
    ~AvPictures();
    AvPictures(const AvPictures&) = delete;
    AvPictures& operator=(const AvPictures&) = delete;

    // "" when the file opens and holds a picture stream, else what is wrong,
    // naming the file.
    std::string open(const std::string& path);
    // The next frame at its own size (a stream may change size between
    // frames), its start and its duration in seconds (0 when the file does
    // not say). False at the end, or on a failure that problem() names.
    bool next(Picture& picture, double& start, double& duration);
    const std::string& problem() const;
    // A format whose frames carry their own delays (GIF, APNG) rather than
    // a frame rate.
    bool animation() const;
    // The stream's frame rate, or 0 when it has none.
    double rate() const;

private:
    std::unique_ptr<PictureSource> source_;
    std::string problem_; // the module's, when it cannot be loaded
};

} // namespace tandemix::fli
