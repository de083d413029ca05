// SPDX-License-Identifier: MIT
// Small FLI files for the comparison with an independent decoder: each one
// exercises chunk kinds and frame shapes that the shared sample files lack.
// tests/anim/make_reference.sh writes them out (samples/write_samples) and
// keeps the reference decodes in tests/anim/data/.
#pragma once

#include <string>
#include <vector>

namespace tandemix::test {

struct InteropSample {
    std::string name; // file name without .fli
    std::string bytes;
};

std::vector<InteropSample> interop_samples();

} // namespace tandemix::test
