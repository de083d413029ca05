// tandemix._tandemix: the C++ API for Python. Pictures come and go as NumPy
// arrays: a frame read is copied once, from the reader's screen into a fresh
// array; a frame written goes from the caller's array to the writer's screen
// without a copy of its own. The GIL is released while the library decodes or
// encodes.
#include "tandemix/fli.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cstring>
#include <optional>

namespace py = pybind11;

namespace {

using Array = py::array_t<std::uint8_t, py::array::c_style>;

// A frame for Python: its pictures as arrays of its own.
struct PyFrame {
    int index = 0;
    bool ring = false;
    Array pixels;   // (200, 320)
    Array palette;  // (256, 3), 0-255
    Array palette6; // (256, 3), 0-63
};

// Reads the reader's next frame into fresh arrays; None after the last.
std::optional<PyFrame> next_frame(tandemix::FliReader& reader)
{
    PyFrame out;
    out.pixels = Array({tandemix::FliFrame::HEIGHT, tandemix::FliFrame::WIDTH});
    out.palette = Array({256, 3});
    out.palette6 = Array({256, 3});
    std::uint8_t* pixels = out.pixels.mutable_data();
    std::uint8_t* palette = out.palette6.mutable_data();
    std::uint8_t* rgb = out.palette.mutable_data();
    const tandemix::FliFrame* frame = nullptr;
    {
        py::gil_scoped_release unlocked;
        frame = reader.next();
        if (frame != nullptr) {
            std::memcpy(pixels, frame->pixels().data(), tandemix::FliFrame::PIXEL_BYTES);
            std::memcpy(palette, frame->palette().data(), tandemix::FliFrame::PALETTE_BYTES);
            std::array<std::uint8_t, tandemix::FliFrame::PALETTE_BYTES> scaled =
                frame->rgb_palette();
            std::memcpy(rgb, scaled.data(), scaled.size());
        }
    }
    if (frame == nullptr) {
        return std::nullopt;
    }
    out.index = frame->index();
    out.ring = frame->is_ring();
    return out;
}

std::span<const std::uint8_t> bytes_of(const Array& a, std::size_t size, const char* what)
{
    if (static_cast<std::size_t>(a.size()) != size) {
        throw std::invalid_argument(std::string(what) + " holds " + std::to_string(a.size()) +
                                    " values, not " + std::to_string(size));
    }
    return {a.data(), size};
}

py::dict header_dict(const tandemix::FliHeader& h)
{
    py::dict d;
    d["size"] = h.size;
    d["frames"] = h.frames;
    d["width"] = h.width;
    d["height"] = h.height;
    d["depth"] = h.depth;
    d["flags"] = h.flags;
    d["speed"] = h.speed;
    d["frame_ms"] = h.frame_ms();
    return d;
}

} // namespace

PYBIND11_MODULE(_tandemix, m)
{
    m.doc() = "FLI animations through the Tandemix library (see the tandemix package)";

    static py::exception<tandemix::FliError> fli_error(m, "FliError");
    // pybind11 hands the exception over by value.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) {
                std::rethrow_exception(p);
            }
        } catch (const tandemix::FliError& e) {
            py::object error = py::reinterpret_borrow<py::object>(fli_error)(e.what());
            error.attr("code") = static_cast<int>(e.code());
            error.attr("text") = e.text();
            PyErr_SetObject(fli_error.ptr(), error.ptr());
        }
    });

    m.def(
        "message",
        [](int code) { return tandemix::fli_message(static_cast<tandemix::FliCode>(code)); },
        "The library's message for a result code.");
    m.def("speed_for_fps", &tandemix::speed_for_fps, "The speed nearest a frame rate.");
    m.def("speed_ms", &tandemix::speed_ms, "A speed's frame period in milliseconds.");

    py::class_<PyFrame>(m, "Frame", "One frame as shown: the whole picture and palette.")
        .def_readonly("index", &PyFrame::index, "0 for frame 1")
        .def_readonly("is_ring", &PyFrame::ring)
        .def_readonly("pixels", &PyFrame::pixels, "(200, 320) uint8 colour indices")
        .def_readonly("palette", &PyFrame::palette,
                      "(256, 3) uint8, 0-255: v6 as (v6 << 2) | (v6 >> 4)")
        .def_readonly("palette6", &PyFrame::palette6, "(256, 3) uint8, 0-63 as the file holds them")
        .def("__repr__", [](const PyFrame& f) {
            return "<tandemix.Frame " + std::to_string(f.index) + (f.ring ? " (ring)>" : ">");
        });

    py::class_<tandemix::FliReader>(m, "Reader")
        .def(py::init<const std::filesystem::path&>(), py::arg("path"),
             py::call_guard<py::gil_scoped_release>())
        .def_property_readonly("header",
                               [](const tandemix::FliReader& r) { return header_dict(r.header()); })
        .def_property_readonly("records", &tandemix::FliReader::records)
        .def("next", &next_frame, "The next frame, or None after the ring frame.")
        .def("rewind", &tandemix::FliReader::rewind, py::call_guard<py::gil_scoped_release>());

    py::class_<tandemix::FliWriter>(m, "Writer")
        .def(py::init([](const std::filesystem::path& path, int speed) {
                 return std::make_unique<tandemix::FliWriter>(path, tandemix::Speed{speed});
             }),
             py::arg("path"), py::arg("speed"))
        .def(
            "write",
            [](tandemix::FliWriter& w, const Array& pixels, const Array& palette6) {
                auto p = bytes_of(pixels, tandemix::FliFrame::PIXEL_BYTES, "a picture");
                auto c = bytes_of(palette6, tandemix::FliFrame::PALETTE_BYTES, "a palette");
                py::gil_scoped_release unlocked;
                w.write(p, c);
            },
            py::arg("pixels"), py::arg("palette6"))
        .def(
            "write_rgb",
            [](tandemix::FliWriter& w, const Array& pixels, const Array& palette) {
                auto p = bytes_of(pixels, tandemix::FliFrame::PIXEL_BYTES, "a picture");
                auto c = bytes_of(palette, tandemix::FliFrame::PALETTE_BYTES, "a palette");
                py::gil_scoped_release unlocked;
                w.write_rgb(p, c);
            },
            py::arg("pixels"), py::arg("palette"))
        .def("finish", &tandemix::FliWriter::finish, py::call_guard<py::gil_scoped_release>())
        .def_property_readonly("frames", &tandemix::FliWriter::frames)
        .def_property_readonly("speed", &tandemix::FliWriter::speed);

    m.def("check", &tandemix::check, py::arg("path"), py::call_guard<py::gil_scoped_release>());
    m.def(
        "info",
        [](const std::filesystem::path& path) {
            tandemix::FliInfo info;
            {
                py::gil_scoped_release unlocked;
                info = tandemix::info(path);
            }
            py::dict d = header_dict(info.header);
            d["file_bytes"] = info.file_bytes;
            d["problems"] = info.problems;
            py::list records;
            for (const tandemix::FliRecordInfo& r : info.records) {
                py::dict record;
                record["offset"] = r.offset;
                record["size"] = r.size;
                record["chunks"] = r.chunk_kinds;
                record["problems"] = r.problems;
                record["result"] = static_cast<int>(r.result);
                records.append(record);
            }
            d["records"] = records;
            return d;
        },
        py::arg("path"));
}
