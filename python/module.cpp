// SPDX-License-Identifier: MIT
// tandemix._tandemix: the C++ API for Python. Pictures come and go as NumPy
// arrays: a frame read is copied once, from the reader's picture into a fresh
// array; a frame written goes from the caller's array to the writer without a
// copy of its own. The palettes of a frame become arrays when first asked
// for. The GIL is released while the library decodes, encodes or reduces
// colours.
#include "media/quantize.h"
#include "tandemix/flc.hpp"
#include "tandemix/fli.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <structmember.h>

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace py = pybind11;

namespace {

using Array = py::array_t<std::uint8_t, py::array::c_style>;
constexpr std::size_t PALETTE_BYTES = 768;

py::object palette_array(const std::array<std::uint8_t, PALETTE_BYTES>& colours)
{
    Array a({256, 3});
    std::memcpy(a.mutable_data(), colours.data(), PALETTE_BYTES);
    return a;
}

// A fresh C-ordered uint8 array made by NumPy's C API in one call, without
// the shape and stride vectors of py::array_t: one is made for every frame.
py::object new_array(py::ssize_t rows, py::ssize_t columns, std::uint8_t*& data)
{
    const auto& api = py::detail::npy_api::get();
    Py_intptr_t dims[2] = {rows, columns};
    PyObject* a = api.PyArray_NewFromDescr_(
        api.PyArray_Type_, api.PyArray_DescrFromType_(py::detail::npy_api::NPY_UBYTE_), 2, dims,
        nullptr, nullptr, 0, nullptr);
    if (a == nullptr) {
        throw py::error_already_set();
    }
    data = reinterpret_cast<std::uint8_t*>(py::detail::array_proxy(a)->data);
    return py::reinterpret_steal<py::object>(a);
}

// ---- Frames ----
//
// Frame and the passes over a reader's frames are types of Python's C API,
// not pybind11 classes: a frame is made for every frame read, and a pybind11
// instance and method call cost several type lookups and copies each, a good
// part of what a frame cost beyond the copy of its picture.

// A frame for Python: its picture as an array of its own, its palette kept
// here until asked for as an array.
struct FrameObject {
    PyObject ob_base; // PyObject_HEAD
    int index;
    char ring;          // a bool for the T_BOOL member
    char six_bit;       // an FLI frame: `colours` holds the file's 0-63 colours
    PyObject* pixels;   // (height, width)
    PyObject* palette;  // made when first asked for
    PyObject* palette6; // the same
    PyObject* weak_references;
    std::array<std::uint8_t, PALETTE_BYTES> colours; // 0-63 or, for an FLC frame, 0-255
};

PyTypeObject* frame_type = nullptr;
PyObject* fli_error_type = nullptr;

void frame_dealloc(PyObject* self)
{
    auto* f = reinterpret_cast<FrameObject*>(self);
    if (f->weak_references != nullptr) {
        PyObject_ClearWeakRefs(self);
    }
    Py_XDECREF(f->pixels);
    Py_XDECREF(f->palette);
    Py_XDECREF(f->palette6);
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// A fresh (256, 3) array into `slot`, its data at `data`; false with
// Python's exception set when NumPy cannot make it.
bool new_palette(PyObject*& slot, std::uint8_t*& data)
{
    try {
        slot = new_array(256, 3, data).release().ptr();
        return true;
    } catch (py::error_already_set& e) {
        e.restore();
        return false;
    }
}

PyObject* frame_palette(PyObject* self, void* /*closure*/)
{
    auto* f = reinterpret_cast<FrameObject*>(self);
    if (f->palette == nullptr) {
        std::uint8_t* rgb = nullptr;
        if (!new_palette(f->palette, rgb)) {
            return nullptr;
        }
        if (f->six_bit == 0) {
            std::memcpy(rgb, f->colours.data(), PALETTE_BYTES);
        } else {
            // An FLI file's v6 on the 0-255 scale, as FliFrame::rgb_palette;
            // worked out in a local array, which the compiler knows nothing
            // else points into, so that it vectorizes.
            std::array<std::uint8_t, PALETTE_BYTES> colours = f->colours;
            for (std::uint8_t& c : colours) {
                const unsigned v = c & 0x3Fu;
                c = static_cast<std::uint8_t>((v << 2) | (v >> 4));
            }
            std::memcpy(rgb, colours.data(), PALETTE_BYTES);
        }
    }
    Py_INCREF(f->palette);
    return f->palette;
}

PyObject* frame_palette6(PyObject* self, void* /*closure*/)
{
    auto* f = reinterpret_cast<FrameObject*>(self);
    if (f->six_bit == 0) {
        Py_RETURN_NONE;
    }
    if (f->palette6 == nullptr) {
        std::uint8_t* six = nullptr;
        if (!new_palette(f->palette6, six)) {
            return nullptr;
        }
        std::memcpy(six, f->colours.data(), PALETTE_BYTES);
    }
    Py_INCREF(f->palette6);
    return f->palette6;
}

PyObject* frame_repr(PyObject* self)
{
    const auto* f = reinterpret_cast<const FrameObject*>(self);
    return PyUnicode_FromFormat("<tandemix.Frame %d%s", f->index, f->ring != 0 ? " (ring)>" : ">");
}

PyMemberDef frame_members[] = {
    {"index", T_INT, offsetof(FrameObject, index), READONLY, "0 for frame 1"},
    {"is_ring", T_BOOL, offsetof(FrameObject, ring), READONLY, nullptr},
    {"pixels", T_OBJECT, offsetof(FrameObject, pixels), READONLY,
     "(height, width) uint8 colour indices"},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(FrameObject, weak_references), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef frame_getset[] = {
    {"palette", frame_palette, nullptr,
     "(256, 3) uint8, 0-255 (an FLI file's v6 as (v6 << 2) | (v6 >> 4))", nullptr},
    {"palette6", frame_palette6, nullptr,
     "(256, 3) uint8, 0-63 as an FLI file holds them; None for an FLC frame", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot frame_slots[] = {
    {Py_tp_doc, const_cast<char*>("One frame as shown: the whole picture and palette.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(&frame_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(&frame_repr)},
    {Py_tp_members, frame_members},
    {Py_tp_getset, frame_getset},
    {0, nullptr},
};

PyType_Spec frame_spec = {"tandemix._tandemix.Frame", sizeof(FrameObject), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, frame_slots};

// A new frame with a fresh (rows, columns) array, whose data is `pixels`.
py::object new_frame(py::ssize_t rows, py::ssize_t columns, std::uint8_t*& pixels)
{
    py::object array = new_array(rows, columns, pixels);
    PyObject* self = frame_type->tp_alloc(frame_type, 0); // zeroed
    if (self == nullptr) {
        throw py::error_already_set();
    }
    reinterpret_cast<FrameObject*>(self)->pixels = array.release().ptr();
    return py::reinterpret_steal<py::object>(self);
}

FrameObject& frame_of(const py::object& frame)
{
    return *reinterpret_cast<FrameObject*>(frame.ptr());
}

// Reads the reader's next FLI frame into a fresh array; None after the last.
py::object next_fli(tandemix::FliReader& reader)
{
    std::uint8_t* pixels = nullptr;
    py::object out = new_frame(tandemix::FliFrame::HEIGHT, tandemix::FliFrame::WIDTH, pixels);
    FrameObject& f = frame_of(out);
    const tandemix::FliFrame* frame = nullptr;
    {
        py::gil_scoped_release unlocked;
        frame = reader.next();
        if (frame != nullptr) {
            std::memcpy(pixels, frame->pixels().data(), tandemix::FliFrame::PIXEL_BYTES);
            std::memcpy(f.colours.data(), frame->palette().data(), PALETTE_BYTES);
        }
    }
    if (frame == nullptr) {
        return py::none();
    }
    f.index = frame->index();
    f.ring = static_cast<char>(frame->is_ring());
    f.six_bit = 1;
    return out;
}

// The same for an FLC frame, whose array takes the file's size.
py::object next_flc(tandemix::FlcReader& reader)
{
    const tandemix::FliHeader& h = reader.header();
    std::uint8_t* pixels = nullptr;
    py::object out = new_frame(h.height, h.width, pixels);
    FrameObject& f = frame_of(out);
    const tandemix::FlcFrame* frame = nullptr;
    {
        py::gil_scoped_release unlocked;
        frame = reader.next();
        if (frame != nullptr) {
            std::memcpy(pixels, frame->pixels().data(), frame->pixels().size());
            std::memcpy(f.colours.data(), frame->palette().data(), PALETTE_BYTES);
        }
    }
    if (frame == nullptr) {
        return py::none();
    }
    f.index = frame->index();
    f.ring = static_cast<char>(frame->is_ring());
    return out;
}

// Sets FliError for a failure of the library, with its code and text.
void set_fli_error(const tandemix::FliError& e)
{
    py::object error = py::reinterpret_borrow<py::object>(fli_error_type)(e.what());
    error.attr("code") = static_cast<int>(e.code());
    error.attr("text") = e.text();
    PyErr_SetObject(fli_error_type, error.ptr());
}

// A pass over a reader's frames for Python's loops: from where the reader
// is up to frame `end` (counted from 0), the reader kept alive by `owner`.
template <class Reader> struct PassObject {
    PyObject ob_base; // PyObject_HEAD
    Reader* reader;
    PyObject* owner;
    int end;
};

template <class Reader> void pass_dealloc(PyObject* self)
{
    Py_XDECREF(reinterpret_cast<PassObject<Reader>*>(self)->owner);
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// Next(reader) for Python's C API: a new reference to the next frame, or to
// `after_last` after the last, or null with the exception set on a failure.
template <class Reader, py::object (*Next)(Reader&)>
PyObject* next_frame(Reader& reader, PyObject* after_last)
{
    try {
        py::object frame = Next(reader);
        if (frame.is_none()) {
            Py_XINCREF(after_last);
            return after_last;
        }
        return frame.release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (const tandemix::FliError& e) {
        set_fli_error(e);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

// The pass's next frame; null without an exception set (StopIteration) after
// the last.
template <class Reader, py::object (*Next)(Reader&)> PyObject* pass_next(PyObject* self)
{
    auto* p = reinterpret_cast<PassObject<Reader>*>(self);
    if (p->reader->position() >= p->end) {
        return nullptr;
    }
    return next_frame<Reader, Next>(*p->reader, nullptr);
}

// Reader.next(), a method of Python's C API on the pybind11 class: called
// once a frame by the loops that index frames, it does without pybind11's
// dispatch; the reader is found by one type lookup.
template <class Reader, py::object (*Next)(Reader&)>
PyObject* reader_next(PyObject* self, PyObject* /*no arguments*/)
{
    Reader* reader = nullptr;
    try {
        reader = &py::handle(self).cast<Reader&>();
    } catch (const py::cast_error& e) {
        PyErr_SetString(PyExc_TypeError, e.what());
        return nullptr;
    }
    return next_frame<Reader, Next>(*reader, Py_None);
}

template <class Reader, py::object (*Next)(Reader&)> PyTypeObject* make_pass_type(const char* name)
{
    static const std::string qualified = std::string("tandemix._tandemix.") + name;
    static PyType_Slot slots[] = {
        {Py_tp_dealloc, reinterpret_cast<void*>(&pass_dealloc<Reader>)},
        {Py_tp_iter, reinterpret_cast<void*>(&PyObject_SelfIter)},
        {Py_tp_iternext, reinterpret_cast<void*>(&pass_next<Reader, Next>)},
        {0, nullptr},
    };
    static PyType_Spec type_spec = {qualified.c_str(), sizeof(PassObject<Reader>), 0,
                                    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
    PyObject* type = PyType_FromSpec(&type_spec);
    if (type == nullptr) {
        throw py::error_already_set();
    }
    return reinterpret_cast<PyTypeObject*>(type);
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

template <class Reader, py::object (*Next)(Reader&)>
void bind_reader(py::module_& m, py::class_<Reader>& reader, const char* pass_name)
{
    PyTypeObject* pass_type = make_pass_type<Reader, Next>(pass_name);
    m.attr(pass_name) = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(pass_type));
    reader
        .def(py::init<const std::filesystem::path&>(), py::arg("path"),
             py::call_guard<py::gil_scoped_release>())
        .def_property_readonly("header", [](const Reader& r) { return header_dict(r.header()); })
        .def_property_readonly("records", &Reader::records)
        .def_property_readonly("position", &Reader::position,
                               "frames read since frame 1: the index of the frame next() reads")
        .def(
            "frames",
            [pass_type](const py::object& self, int end) {
                auto& r = self.cast<Reader&>();
                PyObject* p = pass_type->tp_alloc(pass_type, 0);
                if (p == nullptr) {
                    throw py::error_already_set();
                }
                auto* pass = reinterpret_cast<PassObject<Reader>*>(p);
                pass->reader = &r;
                pass->owner = self.inc_ref().ptr();
                pass->end = end;
                return py::reinterpret_steal<py::object>(p);
            },
            py::arg("end"), "The frames from where the reader is up to frame `end`, an iterator.")
        .def("rewind", &Reader::rewind, py::call_guard<py::gil_scoped_release>());
    static PyMethodDef next = {"next", &reader_next<Reader, Next>, METH_NOARGS,
                               "The next frame, or None after the last of the pass."};
    PyObject* method = PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(reader.ptr()), &next);
    if (method == nullptr) {
        throw py::error_already_set();
    }
    reader.attr("next") = py::reinterpret_steal<py::object>(method);
}

// True when the file at `path` holds an FLC file's magic (0xAF12 at offset
// 4). Read without stdio's buffer: a file is opened for every pass over it,
// and the look costs a system call less so.
bool flc_magic(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::uint8_t head[6] = {};
    const bool read = ::read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head);
    ::close(fd);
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
    fli_error_type = fli_error.ptr();
    // pybind11 hands the exception over by value.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) {
                std::rethrow_exception(p);
            }
        } catch (const tandemix::FliError& e) {
            set_fli_error(e);
        }
    });

    m.def(
        "message",
        [](int code) { return tandemix::fli_message(static_cast<tandemix::FliCode>(code)); },
        "The library's message for a result code.");
    m.def("speed_for_fps", &tandemix::speed_for_fps, "The speed nearest a frame rate.");
    m.def("speed_ms", &tandemix::speed_ms, "A speed's frame period in milliseconds.");

    PyObject* frame = PyType_FromSpec(&frame_spec);
    if (frame == nullptr) {
        throw py::error_already_set();
    }
    frame_type = reinterpret_cast<PyTypeObject*>(frame);
    m.attr("Frame") = py::reinterpret_borrow<py::object>(frame);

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
