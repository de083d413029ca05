// SPDX-License-Identifier: MIT
// Renders an animation's run (with its voice, if given) to a video, a GIF or
// a WAV file, as `fli render` does.
#include <tandemix/fli.hpp>
#include <tandemix/render.hpp>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: render_video ANIMATION [VOICE.voc] OUT\n");
        return 2;
    }
    try {
        auto voice = argc == 4 ? std::optional<std::filesystem::path>(argv[2]) : std::nullopt;
        tandemix::RenderResult r = tandemix::render(argv[1], voice, argv[argc - 1]);
        std::printf("%s: %.3f s, %lld pictures, %s\n", argv[argc - 1], r.seconds,
                    static_cast<long long>(r.pictures), r.codecs.c_str());
    } catch (const tandemix::FliError& e) {
        std::fprintf(stderr, "render_video: %s\n", e.what());
        return 1;
    }
    return 0;
}
