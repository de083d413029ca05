// SPDX-License-Identifier: MIT
// Quantizer, fli make's colour reduction: add every true-colour picture,
// quantize once, then remap each. The GIL is released while it reduces and
// maps colours.
#include "media/quantize.h"
#include "py_bindings.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tandemix::python {

namespace {

// Binds the reduction of many true-colour pictures to indices and a palette. The Quantizer object
// carries the state from one call to the next, while add and remap each turn the caller's array
// into a temporary RGBA copy through rgba_of. The library then works on that copy with the GIL
// released, so it touches no Python object. When the library returns false, the binding throws
// std::invalid_argument once the GIL is held again, which pybind11 raises as ValueError.
py::object palette_array(const std::array<std::uint8_t, PALETTE_BYTES>& colours)
{
    Array a({256, 3});
    std::memcpy(a.mutable_data(), colours.data(), PALETTE_BYTES);
    return a;
}

// An opaque copy of an (height, width, 3 or 4) picture, alpha composited
// over black as `fli make` does.
std::vector<std::uint8_t> rgba_of(const Array& picture, std::uint32_t& width, std::uint32_t& height)
{
    // The number of dimensions is tested first, because shape(2) itself throws for an array with
    // fewer than three. Empty pictures are refused here too.
    if (picture.ndim() != 3 || (picture.shape(2) != 3 && picture.shape(2) != 4) ||
        picture.shape(0) < 1 || picture.shape(1) < 1) {
        throw std::invalid_argument("a true-colour picture is (height, width, 3 or 4) uint8");
    }
    height = static_cast<std::uint32_t>(picture.shape(0));
    width = static_cast<std::uint32_t>(picture.shape(1));
    const auto channels = static_cast<std::size_t>(picture.shape(2));
    const std::size_t count = std::size_t{width} * height;
    std::vector<std::uint8_t> rgba(count * 4);
    // Array is C-ordered, so the pixels lie without gaps and one pointer can step through all the
    // rows.
    const std::uint8_t* in = picture.data();
    for (std::size_t i = 0; i < count; ++i, in += channels) {
        // Without an alpha channel, 255 leaves each colour as it is: (c * 255 + 127) / 255 is c.
        const unsigned alpha = channels == 4 ? in[3] : 255u;
        for (std::size_t c = 0; c < 3; ++c) {
            // Adding 127 rounds to the nearest value: 150 at alpha 100 is 15127 / 255 = 59, where
            // plain division would give 58.
            rgba[4 * i + c] = static_cast<std::uint8_t>((in[c] * alpha + 127) / 255);
        }
        rgba[4 * i + 3] = 0xFF;
    }
    return rgba;
}

} // namespace

void bind_quantizer(py::module_& m)
{
    py::class_<tandemix::fli::Quantizer>(m, "Quantizer")
        .def(py::init<bool, bool>(), py::arg("dither"), py::arg("eight_bits"))
        .def(
            "add",
            [](tandemix::fli::Quantizer& q, const Array& picture) {
                std::uint32_t width = 0;
                std::uint32_t height = 0;
                // Copied while the GIL is held, so another Python thread that changes the array
                // during the reduction does not affect it.
                std::vector<std::uint8_t> rgba = rgba_of(picture, width, height);
                bool ok = false;
                {
                    py::gil_scoped_release unlocked;
                    ok = q.add(rgba.data(), width, height);
                }
                if (!ok) {
                    throw std::invalid_argument("cannot take the colours of a picture");
                }
            },
            py::arg("picture"))
        .def("quantize",
             [](tandemix::fli::Quantizer& q) {
                 bool ok = false;
                 {
                     py::gil_scoped_release unlocked;
                     ok = q.quantize();
                 }
                 if (!ok) {
                     throw std::invalid_argument("cannot reduce the pictures to 256 colours");
                 }
             })
        .def(
            "remap",
            [](tandemix::fli::Quantizer& q, const Array& picture) {
                std::uint32_t width = 0;
                std::uint32_t height = 0;
                std::vector<std::uint8_t> rgba = rgba_of(picture, width, height);
                // The array is made before the GIL is released, since making it needs the GIL; the
                // block below writes only through the raw pointer.
                Array indices({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width)});
                std::uint8_t* out = indices.mutable_data();
                std::array<std::uint8_t, PALETTE_BYTES> colours{};
                bool ok = false;
                {
                    py::gil_scoped_release unlocked;
                    std::vector<std::uint8_t> mapped;
                    ok = q.remap(rgba.data(), width, height, mapped, colours);
                    // The length comes from mapped, so remap must give no more than width x height
                    // indices of one byte each, which is all the array has room for.
                    std::memcpy(out, mapped.data(), mapped.size());
                }
                if (!ok) {
                    throw std::invalid_argument("cannot map the colours of a picture");
                }
                // The palette goes into a fresh array on each call, so a caller may change it
                // without affecting a later remap.
                return py::make_tuple(indices, palette_array(colours));
            },
            py::arg("picture"), "(indices (height, width), palette (256, 3) of 0-255)");
}

} // namespace tandemix::python
