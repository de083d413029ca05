// SPDX-License-Identifier: MIT
// Writer (an FLI file's) and FlcWriter. A frame written goes from the
// caller's arrays to the writer without a copy of its own; the GIL is
// released while the library encodes. While a writer's temporary file is
// there, SIGTERM and SIGHUP (and SIGINT, where the program made it the
// default) remove it before they end the program; the dispositions are
// Python's again once the last writer is done (WriteOptions).
#include "py_bindings.h"
#include "tandemix/flc.hpp"

#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace tandemix::python {

namespace {

// A Python program does not remove a library's temporary file on SIGTERM:
// the writers do, where the disposition is the default.
constexpr tandemix::WriteOptions ON_SIGNAL{.remove_on_end_signal = true};

// The array's values as `size` bytes; ValueError naming `what` when it holds
// another number of them.
std::span<const std::uint8_t> bytes_of(const Array& a, std::size_t size, const char* what)
{
    if (static_cast<std::size_t>(a.size()) != size) {
        throw std::invalid_argument(std::string(what) + " holds " + std::to_string(a.size()) +
                                    " values, not " + std::to_string(size));
    }
    return {a.data(), size};
}

} // namespace

void bind_writers(py::module_& m)
{
    py::class_<tandemix::FliWriter>(m, "Writer")
        .def(py::init([](const std::filesystem::path& path, int speed) {
                 return std::make_unique<tandemix::FliWriter>(path, tandemix::Speed{speed},
                                                              ON_SIGNAL);
             }),
             py::arg("path"), py::arg("speed"))
        .def(
            "write",
            [](tandemix::FliWriter& w, const Array& pixels, const Array& palette6) {
                auto p = bytes_of(pixels, tandemix::FliFrame::PIXEL_BYTES, "a picture");
                auto c = bytes_of(palette6, PALETTE_BYTES, "a palette");
                py::gil_scoped_release unlocked;
                w.write(p, c);
            },
            py::arg("pixels"), py::arg("palette6"))
        .def(
            "write_rgb",
            [](tandemix::FliWriter& w, const Array& pixels, const Array& palette) {
                auto p = bytes_of(pixels, tandemix::FliFrame::PIXEL_BYTES, "a picture");
                auto c = bytes_of(palette, PALETTE_BYTES, "a palette");
                py::gil_scoped_release unlocked;
                w.write_rgb(p, c);
            },
            py::arg("pixels"), py::arg("palette"))
        .def("finish", &tandemix::FliWriter::finish, py::call_guard<py::gil_scoped_release>())
        .def_property_readonly("frames", &tandemix::FliWriter::frames)
        .def_property_readonly("speed", &tandemix::FliWriter::speed);

    py::class_<tandemix::FlcWriter>(m, "FlcWriter")
        .def(py::init([](const std::filesystem::path& path, int width, int height, long delay_ms) {
                 return std::make_unique<tandemix::FlcWriter>(
                     path, width, height, std::chrono::milliseconds{delay_ms}, ON_SIGNAL);
             }),
             py::arg("path"), py::arg("width"), py::arg("height"), py::arg("delay_ms"))
        .def(
            "write",
            [](tandemix::FlcWriter& w, const Array& pixels, const Array& palette) {
                auto p = bytes_of(pixels,
                                  static_cast<std::size_t>(w.width()) *
                                      static_cast<std::size_t>(w.height()),
                                  "a picture");
                auto c = bytes_of(palette, PALETTE_BYTES, "a palette");
                py::gil_scoped_release unlocked;
                w.write(p, c);
            },
            py::arg("pixels"), py::arg("palette"))
        .def("finish", &tandemix::FlcWriter::finish, py::call_guard<py::gil_scoped_release>())
        .def_property_readonly("frames", &tandemix::FlcWriter::frames)
        .def_property_readonly("width", &tandemix::FlcWriter::width)
        .def_property_readonly("height", &tandemix::FlcWriter::height)
        .def_property_readonly("delay_ms",
                               [](const tandemix::FlcWriter& w) { return w.delay().count(); });
}

} // namespace tandemix::python
