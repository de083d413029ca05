// The media module's entry: the one symbol the tool looks up.
#include "tools/fli/media_module.h"

namespace tandemix::fli {

MediaSink* make_av_sink();
PictureSource* make_av_source();

} // namespace tandemix::fli

extern "C" __attribute__((visibility("default"))) const tandemix::fli::MediaModule*
tandemix_fli_media_module()
{
    static const tandemix::fli::MediaModule module{tandemix::fli::make_av_sink,
                                                   tandemix::fli::make_av_source};
    return &module;
}
