// tandemix._tandemix: the C++ API for Python. Pictures come and go as NumPy
// arrays: a frame read is copied once, from the reader's picture into a fresh
// array; a frame written goes from the caller's array to the writer without a
// copy of its own. The palettes of a frame become arrays when first asked
// for. The GIL is released while the library decodes, encodes or reduces
// colours.
#include "tandemix/flc.hpp"
#include "tandemix/fli.hpp"
#include "tools/fli/quantize.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cstring>
#include <optional>

namespace py = pybind11;

namespace {

using Array = py::array_t<std::uint8_t, py::array::c_style>;
constexpr std::size_t PALETTE_BYTES = 768;

// A frame for Python: its picture as an array of its own, its palettes kept
// here until asked for.
struct PyFrame {
    int index = 0;
    bool ring = false;
    bool six_bit = false; // an FLI frame: `six` holds the file's 0-63 colours
    Array pixels;         // (height, width)
    std::array<std::uint8_t, PALETTE_BYTES> rgb{}; // 0-255
    std::array<std::uint8_t, PALETTE_BYTES> six{};
    py::object rgb_array;
    py::object six_array;
};

py::object palette_array(const std::array<std::uint8_t, PALETTE_BYTES>& colours)
{
    Array a({256, 3});
    std::memcpy(a.mutable_data(), colours.data(), PALETTE_BYTES);
    return a;
}

// Reads the reader's next FLI frame into a fresh array; None after the last.
std::optional<PyFrame> next_fli(tandemix::FliReader& reader)
{
    PyFrame out;
    out.six_bit = true;
    out.pixels = Array({tandemix::FliFrame::HEIGHT, tandemix::FliFrame::WIDTH});
    std::uint8_t* pixels = out.pixels.mutable_data();
    const tandemix::FliFrame* frame = nullptr;
    {
        py::gil_scoped_release unlocked;
        frame = reader.next();
        if (frame != nullptr) {
            std::memcpy(pixels, frame->pixels().data(), tandemix::FliFrame::PIXEL_BYTES);
            std::memcpy(out.six.data(), frame->palette().data(), PALETTE_BYTES);
            out.rgb = frame->rgb_palette();
        }
    }
    if (frame == nullptr) {
        return std::nullopt;
    }
    out.index = frame->index();
    out.ring = frame->is_ring();
    return out;
}

// The same for an FLC frame, whose array takes the file's size.
std::optional<PyFrame> next_flc(tandemix::FlcReader& reader)
{
    PyFrame out;
    const tandemix::FliHeader& h = reader.header();
    out.pixels = Array({h.height, h.width});
    std::uint8_t* pixels = out.pixels.mutable_data();
    const tandemix::FlcFrame* frame = nullptr;
    {
        py::gil_scoped_release unlocked;
        frame = reader.next();
        if (frame != nullptr) {
            std::memcpy(pixels, frame->pixels().data(), frame->pixels().size());
            std::memcpy(out.rgb.data(), frame->palette().data(), PALETTE_BYTES);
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
    d["flc"] = h.flc;
    if (h.flc) {
        d["frame1"] = h.frame1;
        d["frame2"] = h.frame2;
    }
    return d;
}

// A pass over a reader's frames for Python's loops: from where the reader
// is up to frame `end` (counted from 0), the reader kept alive by `owner`.
template <class Reader> struct Pass {
    Reader* reader = nullptr;
    py::object owner;
    int end = 0;
};

template <class Reader, std::optional<PyFrame> (*Next)(Reader&)>
void bind_reader(py::module_& m, py::class_<Reader>& reader, const char* pass_name)
{
    using P = Pass<Reader>;
    py::class_<P>(m, pass_name)
        .def("__iter__", [](P& p) -> P& { return p; })
        .def("__next__", [](P& p) {
            if (p.reader->position() >= p.end) {
                throw py::stop_iteration();
            }
            std::optional<PyFrame> frame = Next(*p.reader);
            if (!frame) {
                throw py::stop_iteration();
            }
            return std::move(*frame);
        });
    reader
        .def(py::init<const std::filesystem::path&>(), py::arg("path"),
             py::call_guard<py::gil_scoped_release>())
        .def_property_readonly("header", [](const Reader& r) { return header_dict(r.header()); })
        .def_property_readonly("records", &Reader::records)
        .def_property_readonly("position", &Reader::position,
                               "frames read since frame 1: the index of the frame next() reads")
        .def("next", Next, "The next frame, or None after the last of the pass.")
        .def(
            "frames",
            [](py::object self, int end) {
                return P{&self.cast<Reader&>(), self, end};
            },
            py::arg("end"), "The frames from where the reader is up to frame `end`, an iterator.")
        .def("rewind", &Reader::rewind, py::call_guard<py::gil_scoped_release>());
}

// True when the file at `path` holds an FLC file's magic (0xAF12 at offset 4).
bool flc_magic(const std::filesystem::path& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    std::uint8_t head[6] = {};
    const bool read = std::fread(head, 1, sizeof head, f) == sizeof head;
    std::fclose(f);
    return read && head[4] == 0x12 && head[5] == 0xAF;
}

// An opaque copy of an (height, width, 3 or 4) picture, alpha composited
// over black as `fli make` does.
std::vector<std::uint8_t> rgba_of(const Array& picture, std::uint32_t& width, std::uint32_t& height)
{
    if (picture.ndim() != 3 || (picture.shape(2) != 3 && picture.shape(2) != 4) ||
        picture.shape(0) < 1 || picture.shape(1) < 1) {
        throw std::invalid_argument("a true-colour picture is (height, width, 3 or 4) uint8");
    }
    height = static_cast<std::uint32_t>(picture.shape(0));
    width = static_cast<std::uint32_t>(picture.shape(1));
    const auto channels = static_cast<std::size_t>(picture.shape(2));
    const std::size_t count = std::size_t{width} * height;
    std::vector<std::uint8_t> rgba(count * 4);
    const std::uint8_t* in = picture.data();
    for (std::size_t i = 0; i < count; ++i, in += channels) {
        const unsigned alpha = channels == 4 ? in[3] : 255u;
        for (std::size_t c = 0; c < 3; ++c) {
            rgba[4 * i + c] = static_cast<std::uint8_t>((in[c] * alpha + 127) / 255);
        }
        rgba[4 * i + 3] = 0xFF;
    }
    return rgba;
}

} // namespace

PYBIND11_MODULE(_tandemix, m)
{
    m.doc() = "FLI and FLC animations through the Tandemix library (see the tandemix package)";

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
        .def_readonly("pixels", &PyFrame::pixels, "(height, width) uint8 colour indices")
        .def_property_readonly(
            "palette",
            [](PyFrame& f) {
                if (!f.rgb_array) {
                    f.rgb_array = palette_array(f.rgb);
                }
                return f.rgb_array;
            },
            "(256, 3) uint8, 0-255 (an FLI file's v6 as (v6 << 2) | (v6 >> 4))")
        .def_property_readonly(
            "palette6",
            [](PyFrame& f) -> py::object {
                if (!f.six_bit) {
                    return py::none();
                }
                if (!f.six_array) {
                    f.six_array = palette_array(f.six);
                }
                return f.six_array;
            },
            "(256, 3) uint8, 0-63 as an FLI file holds them; None for an FLC frame")
        .def("__repr__", [](const PyFrame& f) {
            return "<tandemix.Frame " + std::to_string(f.index) + (f.ring ? " (ring)>" : ">");
        });

    py::class_<tandemix::FliReader> fli_reader(m, "Reader");
    bind_reader<tandemix::FliReader, &next_fli>(m, fli_reader, "FliPass");
    fli_reader.def_property_readonly(
        "has_ring", [](const tandemix::FliReader& r) { return r.header().frames != 0; });
    py::class_<tandemix::FlcReader> flc_reader(m, "FlcReader");
    bind_reader<tandemix::FlcReader, &next_flc>(m, flc_reader, "FlcPass");
    flc_reader.def_property_readonly("has_ring", &tandemix::FlcReader::has_ring);
    m.def(
        "open",
        [](const std::filesystem::path& path) -> py::object {
            std::unique_ptr<tandemix::FlcReader> flc;
            std::unique_ptr<tandemix::FliReader> fli;
            {
                py::gil_scoped_release unlocked;
                if (flc_magic(path)) {
                    flc = std::make_unique<tandemix::FlcReader>(path);
                } else {
                    fli = std::make_unique<tandemix::FliReader>(path);
                }
            }
            return flc ? py::cast(std::move(flc)) : py::cast(std::move(fli));
        },
        py::arg("path"),
        "A reader of the file: FlcReader for an FLC file (by its magic), else Reader.");

    py::class_<tandemix::FliWriter>(m, "Writer")
        .def(py::init([](const std::filesystem::path& path, int speed) {
                 return std::make_unique<tandemix::FliWriter>(path, tandemix::Speed{speed});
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
                 return std::make_unique<tandemix::FlcWriter>(path, width, height,
                                                              std::chrono::milliseconds{delay_ms});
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

    // fli make's colour reduction: add every true-colour picture, quantize
    // once, then remap each.
    py::class_<tandemix::fli::Quantizer>(m, "Quantizer")
        .def(py::init<bool, bool>(), py::arg("dither"), py::arg("eight_bits"))
        .def(
            "add",
            [](tandemix::fli::Quantizer& q, const Array& picture) {
                std::uint32_t width = 0;
                std::uint32_t height = 0;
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
                Array indices({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width)});
                std::uint8_t* out = indices.mutable_data();
                std::array<std::uint8_t, PALETTE_BYTES> colours{};
                bool ok = false;
                {
                    py::gil_scoped_release unlocked;
                    std::vector<std::uint8_t> mapped;
                    ok = q.remap(rgba.data(), width, height, mapped, colours);
                    std::memcpy(out, mapped.data(), mapped.size());
                }
                if (!ok) {
                    throw std::invalid_argument("cannot map the colours of a picture");
                }
                return py::make_tuple(indices, palette_array(colours));
            },
            py::arg("picture"), "(indices (height, width), palette (256, 3) of 0-255)");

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
