#include "web/flc_play.h"

#include "anim/play.h"
#include "flc/flc.h"
#include "front/explain.h"
#include "front/player.h"
#include "platform/machine/machine.h"
#include "platform/web/web_canvas.h"
#include "sys/screen.h"
#include "sys/services.h"

#include <algorithm>

namespace tandemix::web {

namespace {

// Clock units (1/256 of a BIOS tick, 65,536 / 1,193,182 s) per microsecond:
// 1,193,182 / 256,000,000.
constexpr std::uint64_t UNITS_TIMES = 1'193'182;
constexpr std::uint64_t UNITS_PER = 256'000'000;
// The longest wait in clock units: half a day, so that units_since tells it
// from the clock's start again at midnight.
constexpr std::int32_t LONGEST_WAIT_UNITS = ANIM_DAY_UNITS / 2 - 1;

// Clock units from `last` to `now`, across midnight too.
std::int32_t units_since(std::uint32_t last, std::uint32_t now)
{
    std::int32_t elapsed = static_cast<std::int32_t>(now) - static_cast<std::int32_t>(last);
    if (elapsed < -(ANIM_DAY_UNITS / 2)) {
        elapsed += ANIM_DAY_UNITS;
    }
    return elapsed;
}

// A frame's period in whole clock units, the fractions carried from one
// period to the next, so that frames keep to `delay_us` on average where a
// period in whole units would run fast or slow by up to half a unit a frame.
class Period {
public:
    explicit Period(std::uint64_t delay_us) : step_(delay_us * UNITS_TIMES) {}
    std::int32_t next()
    {
        std::uint64_t total = carry_ + step_;
        std::uint64_t units = total / UNITS_PER;
        carry_ = total % UNITS_PER;
        return static_cast<std::int32_t>(
            std::min<std::uint64_t>(units, static_cast<std::uint64_t>(LONGEST_WAIT_UNITS)));
    }

private:
    std::uint64_t step_;
    std::uint64_t carry_ = 0;
};

// The records in the order the playback shows them: frame 1, then `frames`
// records a pass, the first pass on from frame 1 as the file lies, every later
// one from frame 2 (flc::loop). A header count of 0 gives frame 1 alone.
class RecordOrder {
public:
    explicit RecordOrder(flc::File& file) : file_(file) {}

    // Decodes the next record onto `image`. OK, or the read's failure.
    flc::Result next(flc::Image& image)
    {
        if (shown_ > 0 && in_pass_ == file_.header.frames) {
            flc::loop(file_);
            in_pass_ = 0;
        }
        flc::Result r = flc::read_frame(file_, image);
        if (r == flc::Result::OK) {
            in_pass_ = shown_ == 0 ? 0 : in_pass_ + 1;
            ++shown_;
        }
        return r;
    }
    bool holds_frame_one() const { return file_.header.frames == 0; }

private:
    flc::File& file_;
    std::uint64_t shown_ = 0;
    std::uint32_t in_pass_ = 0;
};

ResultCode result_code(flc::Result r)
{
    switch (r) {
    case flc::Result::OK: return RC_OK;
    case flc::Result::NOT_FOUND: return RC_NOT_FOUND;
    case flc::Result::BAD_TYPE: return RC_BAD_TYPE;
    case flc::Result::DAMAGED: return RC_DAMAGED;
    default: return RC_SHORT_READ; // END, SHORT_READ: the file ends before a record
    }
}

bool too_large(const flc::Header& header)
{
    // Widened before multiplying, so the product cannot wrap. 4096 x 4096 is exactly the limit and
    // passes; 4097 x 4096 does not.
    return std::uint64_t{header.width} * header.height > FLC_MOST_PIXELS;
}

} // namespace

ResultCode flc_play_while_voice(FarPtr name)
{
    flc::File file;
    flc::Result opened = open_flc(std::string(far_text(name)).c_str(), file);
    if (opened != flc::Result::OK) {
        return result_code(opened);
    }
    if (too_large(file.header)) {
        return RC_NO_MEMORY;
    }
    // voice_still_playing reads only the status word; the counts go unused.
    auto playing = [] { return voice_still_playing(0, 0, 0) != 0; };
    if (!playing()) {
        return RC_OK;
    }
    auto* canvas = platform::machine().find<platform::WebCanvas>();
    flc::Image image;
    flc::start_image(file, image);
    RecordOrder order(file);
    // At most one frame a retrace, drawn at its start as the VGA shows one;
    // the retrace waits also give the tab back to the browser at every frame,
    // whatever the period.
    auto show = [&]() {
        flc::Result r = order.next(image);
        if (r != flc::Result::OK) {
            return result_code(r);
        }
        scr_wait_retrace_end();
        scr_wait_retrace_start();
        if (canvas != nullptr) {
            canvas->show_picture(image.width, image.height, image.pixels.data(),
                                 image.palette.data());
        }
        return RC_OK;
    };
    ResultCode result = show();
    if (result < 0) {
        return result;
    }
    Period period(file.header.delay_us);
    std::uint32_t last = tmr_now();
    // One period's wait, the voice looked at before every clock reading, as
    // anim_play waits; false when the voice has stopped.
    auto wait = [&]() {
        std::int32_t delay = period.next();
        std::uint32_t now = 0;
        do {
            if (!playing()) {
                return false;
            }
            now = tmr_now();
        } while (units_since(last, now) < delay);
        last = now;
        return true;
    };
    while (wait()) {
        if (order.holds_frame_one()) {
            continue;
        }
        result = show();
        if (result < 0) {
            return result;
        }
    }
    return RC_OK;
}

std::string explain_flc_failure(const std::string& path)
{
    std::string named = "tandemix: " + shown_name(path) + ": ";
    flc::File file;
    flc::Result opened = open_flc(path.c_str(), file);
    if (opened == flc::Result::NOT_FOUND) {
        return named + "the file cannot be read";
    }
    const flc::Header& h = file.header;
    if (opened != flc::Result::OK) {
        if (h.magic != flc::FLC_MAGIC) {
            return named + "too short for an FLC header";
        }
        return named + "an FLC animation of " + std::to_string(h.width) + " x " +
               std::to_string(h.height) + " pixels at depth " + std::to_string(h.depth) +
               "; only 8-bit pictures of at least 1 x 1 play";
    }
    if (too_large(h)) {
        return named + "its pictures of " + std::to_string(h.width) + " x " +
               std::to_string(h.height) + " pixels are beyond the page's " +
               std::to_string(FLC_MOST_PIXELS) + "-pixel limit";
    }
    flc::Image image;
    flc::start_image(file, image);
    RecordOrder order(file);
    // Frame 1 and two passes: every record the playback reads.
    std::uint64_t records = h.frames == 0 ? 1 : 1 + 2 * std::uint64_t{h.frames};
    for (std::uint64_t n = 1; n <= records; ++n) {
        flc::Result r = order.next(image);
        if (r != flc::Result::OK) {
            std::uint64_t frame = n == 1 ? 1 : (n - 2) % h.frames + 2;
            std::string which =
                frame == h.frames + 1u ? "the ring frame" : "frame " + std::to_string(frame);
            std::string line = named;
            switch (r) {
            case flc::Result::DAMAGED:
                line += "the file is damaged at ";
                line += which;
                line += ": its record is neither a frame nor a prefix, or shorter than a "
                        "frame's header";
                break;
            case flc::Result::SHORT_READ:
                line += "the file ends within the header of ";
                line += which;
                break;
            default:
                line += "the file ends before ";
                line += which;
                break;
            }
            return line;
        }
    }
    return named + "the animation cannot be played";
}

} // namespace tandemix::web
