// SPDX-License-Identifier: MIT
// The media module's entry: the one symbol the tool looks up.
#include "media/media.h"

extern "C" __attribute__((visibility("default"))) const tandemix::fli::MediaModule*
tandemix_fli_media_module()
{
    static const tandemix::fli::MediaModule module{tandemix::fli::make_av_sink,
                                                   tandemix::fli::make_av_source};
    return &module;
}
