// SPDX-License-Identifier: MIT
// Plays an animation in a window for as long as a voice plays (or once
// through without one), as the tandemix player does.
#include <tandemix/play.hpp>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: play_window ANIMATION.fli [VOICE.voc]\n");
        return 2;
    }
    int status = argc == 3 ? tandemix::play(argv[1], argv[2]) : tandemix::play(argv[1]);
    if (status != 0) {
        std::fprintf(stderr, "play_window: the player ended with status %d\n", status);
    }
    return status;
}
