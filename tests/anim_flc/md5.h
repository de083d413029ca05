// SPDX-License-Identifier: MIT
// MD5 of a byte string, as 32 hex digits (the checksums of the corpus, in
// the manner of ffmpeg's framemd5).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tandemix::test {

std::string md5_hex(const std::uint8_t* bytes, std::size_t size);

} // namespace tandemix::test
