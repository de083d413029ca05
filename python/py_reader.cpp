// SPDX-License-Identifier: MIT
// Reader (an FLI file's) and FlcReader, the passes over their frames, and
// open(), which picks one by the file's magic. A frame read is copied once,
// from the reader's picture into the fresh array of a new Frame; its palette
// is kept in the frame until asked for. The GIL is released while the library
// decodes.
#include "py_bindings.h"
#include "py_frame.h"
#include "tandemix/flc.hpp"

#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace tandemix::python {

namespace {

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

// The same for an FLC frame, whose array takes the file's size: made once
// the frame has read, so that a header's size alone costs no memory.
py::object next_flc(tandemix::FlcReader& reader)
{
    const tandemix::FlcFrame* frame = nullptr;
    {
        py::gil_scoped_release unlocked;
        frame = reader.next();
    }
    if (frame == nullptr) {
        return py::none();
    }
    std::uint8_t* pixels = nullptr;
    const bool rgb = frame->format() != tandemix::FlcPixels::indexed;
    py::object out = new_frame(frame->height(), frame->width(), pixels, rgb ? 3 : 0);
    FrameObject& f = frame_of(out);
    {
        py::gil_scoped_release unlocked;
        if (rgb) {
            const std::vector<std::uint8_t> colours = frame->rgb();
            std::memcpy(pixels, colours.data(), colours.size());
        } else {
            std::memcpy(pixels, frame->pixels().data(), frame->pixels().size());
        }
        std::memcpy(f.colours.data(), frame->palette().data(), PALETTE_BYTES);
    }
    f.duration_us = frame->duration().count();
    f.index = frame->index();
    f.ring = static_cast<char>(frame->is_ring());
    return out;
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

// What both readers have: opening, the header, the records, the position,
// frames(end) with its pass type (`pass_name` in the module), rewind and
// next.
template <class Reader, py::object (*Next)(Reader&)>
void def_reader(py::module_& m, py::class_<Reader>& reader, const char* pass_name)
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

// True when the file at `path` holds an FLC file's magic (0xAF12 or 0xAF44
// at offset 4). Read without stdio's buffer: a file is opened for every pass over it,
// and the look costs a system call less so. A pipe is opened without waiting
// for its writer, and its read gives nothing: FliReader then refuses it.
bool flc_magic(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::uint8_t head[6] = {};
    const bool read = ::read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head);
    ::close(fd);
    return read && (head[4] == 0x12 || head[4] == 0x44) && head[5] == 0xAF;
}

} // namespace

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

void bind_readers(py::module_& m)
{
    py::class_<tandemix::FliReader> fli_reader(m, "Reader");
    def_reader<tandemix::FliReader, &next_fli>(m, fli_reader, "FliPass");
    fli_reader.def_property_readonly(
        "has_ring", [](const tandemix::FliReader& r) { return r.header().frames != 0; });
    py::class_<tandemix::FlcReader> flc_reader(m, "FlcReader");
    def_reader<tandemix::FlcReader, &next_flc>(m, flc_reader, "FlcPass");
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
}

} // namespace tandemix::python
