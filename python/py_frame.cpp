// SPDX-License-Identifier: MIT
// Frame's type: its members, its palettes made as arrays when first asked
// for, and its repr.
#include "py_frame.h"

#include <structmember.h>

#include <cstring>

namespace tandemix::python {

// Builds the Python type of a frame and serves its attributes. bind_frame makes the type from the
// tables below and stores it here, where new_frame allocates from it, so it must run before a
// reader makes a frame. The picture and the numbers are read straight out of the struct, while the
// two palettes go through getters that make an array from the frame's colours once and then keep
// it. The frame owns a reference to each array it holds, which frame_dealloc gives up.
PyTypeObject* frame_type = nullptr;

namespace {

void frame_dealloc(PyObject* self)
{
    auto* f = reinterpret_cast<FrameObject*>(self);
    // Weak references are cleared first, while the frame's fields are still whole, since their
    // callbacks can run Python code.
    if (f->weak_references != nullptr) {
        PyObject_ClearWeakRefs(self);
    }
    // The palettes are null unless they were asked for, hence the forms that accept null.
    Py_XDECREF(f->pixels);
    Py_XDECREF(f->palette);
    Py_XDECREF(f->palette6);
    // The type is read before the memory goes. An instance of a heap type holds a reference to its
    // type, which is dropped last because tp_free is reached through it.
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// A fresh (256, 3) array into `slot`, its data at `data`; false with
// Python's exception set when NumPy cannot make it.
bool new_palette(PyObject*& slot, std::uint8_t*& data)
{
    try {
        // release() passes the only reference on to the slot. If new_array throws, the slot is
        // still null, so a later access tries again.
        slot = new_array(256, 3, data).release().ptr();
        return true;
    } catch (py::error_already_set& e) {
        // Python's C code calls the getters, so no C++ exception may leave them; the error becomes
        // Python's current exception and the getter returns null.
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
            // For example, 32 becomes 128 | 2 = 130, and 63 becomes 252 | 3 = 255.
            for (std::uint8_t& c : colours) {
                const unsigned v = c & 0x3Fu;
                c = static_cast<std::uint8_t>((v << 2) | (v >> 4));
            }
            std::memcpy(rgb, colours.data(), PALETTE_BYTES);
        }
    }
    // The frame keeps its own reference and the caller gets a new one. Later accesses return the
    // same array, so a change the caller makes in it stays visible there.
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

// The offsets tie this table to FrameObject, so a field that changes type needs its T_ code
// changed too. Python takes __weaklistoffset__ as the place of the weak reference list, not as an
// ordinary member.
PyMemberDef frame_members[] = {
    {"index", T_INT, offsetof(FrameObject, index), READONLY, "0 for frame 1"},
    {"is_ring", T_BOOL, offsetof(FrameObject, ring), READONLY, nullptr},
    {"pixels", T_OBJECT, offsetof(FrameObject, pixels), READONLY,
     "(height, width) uint8 colour indices; (height, width, 3) uint8 red, green, blue for FLC "
     "files of 15, 16 or 24 bits a pixel"},
    {"duration_us", T_LONGLONG, offsetof(FrameObject, duration_us), READONLY,
     "how long an FLC frame shows, in microseconds (its own delay, or a block of sound's); 0 "
     "for FLI frames"},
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

// Python code can neither call this type nor subclass it; frames come from new_frame, which uses
// tp_alloc directly.
PyType_Spec frame_spec = {"tandemix._tandemix.Frame", sizeof(FrameObject), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, frame_slots};

} // namespace

void bind_frame(py::module_& m)
{
    PyObject* frame = PyType_FromSpec(&frame_spec);
    if (frame == nullptr) {
        throw py::error_already_set();
    }
    // frame_type keeps the reference that PyType_FromSpec returned, and the module attribute takes
    // one of its own, so the type outlives the attribute if that is deleted.
    frame_type = reinterpret_cast<PyTypeObject*>(frame);
    m.attr("Frame") = py::reinterpret_borrow<py::object>(frame);
}

} // namespace tandemix::python
