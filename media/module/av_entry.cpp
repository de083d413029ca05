// SPDX-License-Identifier: MIT
// The entry of the media module's ffmpeg part (libfli_media_av.so): the one
// symbol that the media module looks up in it.
#include "media/media.h"

extern "C" __attribute__((visibility("default"))) const tandemix::fli::MediaModule*
tandemix_fli_media_av_module()
{
    static const tandemix::fli::MediaModule module{tandemix::fli::make_av_sink,
                                                   tandemix::fli::make_av_source};
    return &module;
}
