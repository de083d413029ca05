// What the PNG reader in the tool and the media module's reader share.
#include "tools/fli/images.h"

namespace tandemix::fli {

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

std::string size_problem(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height) +
           " pixels; every image must be 320 x 200";
}

} // namespace tandemix::fli
