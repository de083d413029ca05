// SPDX-License-Identifier: MIT
// Frame, one frame as read, for Python.
//
// Frame and the passes over a reader's frames are types of Python's C API,
// not pybind11 classes: a frame is made for every frame read, and a pybind11
// instance and method call cost several type lookups and copies each, a good
// part of what a frame cost beyond the copy of its picture. What the readers
// call for every frame is defined here, inline, so that it is compiled with
// them: the module is built without link-time optimization, and a call into
// another file is never inlined.
#pragma once

#include "py_bindings.h"

#include <array>
#include <cstdint>

namespace tandemix::python {

// A frame for Python: its picture as an array of its own, its palette kept
// here until asked for as an array. The reader that makes it fills it in.
struct FrameObject {
    PyObject ob_base; // PyObject_HEAD
    int index;
    char ring;             // a bool for the T_BOOL member
    char six_bit;          // an FLI frame: `colours` holds the file's 0-63 colours
    long long duration_us; // how long an FLC frame shows; 0 for FLI frames
    PyObject* pixels;      // (height, width), or (height, width, 3) RGB for deep FLC files
    PyObject* palette;     // made when first asked for
    PyObject* palette6;    // the same
    PyObject* weak_references;
    std::array<std::uint8_t, PALETTE_BYTES> colours; // 0-63 or, for an FLC frame, 0-255
};

// The type, made by bind_frame.
extern PyTypeObject* frame_type;

// A fresh C-ordered uint8 array made by NumPy's C API in one call, without
// the shape and stride vectors of py::array_t: one is made for every frame.
// With `channels` above 0, a (rows, columns, channels) array.
inline py::object new_array(py::ssize_t rows, py::ssize_t columns, std::uint8_t*& data,
                            py::ssize_t channels = 0)
{
    const auto& api = py::detail::npy_api::get();
    Py_intptr_t dims[3] = {rows, columns, channels};
    PyObject* a = api.PyArray_NewFromDescr_(
        api.PyArray_Type_, api.PyArray_DescrFromType_(py::detail::npy_api::NPY_UBYTE_),
        channels > 0 ? 3 : 2, dims, nullptr, nullptr, 0, nullptr);
    if (a == nullptr) {
        throw py::error_already_set();
    }
    data = reinterpret_cast<std::uint8_t*>(py::detail::array_proxy(a)->data);
    return py::reinterpret_steal<py::object>(a);
}

// A new frame with a fresh (rows, columns) array (or (rows, columns,
// channels)), whose data is `pixels`; every other field zero.
inline py::object new_frame(py::ssize_t rows, py::ssize_t columns, std::uint8_t*& pixels,
                            py::ssize_t channels = 0)
{
    py::object array = new_array(rows, columns, pixels, channels);
    PyObject* self = frame_type->tp_alloc(frame_type, 0); // zeroed
    if (self == nullptr) {
        throw py::error_already_set();
    }
    reinterpret_cast<FrameObject*>(self)->pixels = array.release().ptr();
    return py::reinterpret_steal<py::object>(self);
}

// The fields of a frame that new_frame made.
inline FrameObject& frame_of(const py::object& frame)
{
    return *reinterpret_cast<FrameObject*>(frame.ptr());
}

} // namespace tandemix::python
