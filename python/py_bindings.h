// SPDX-License-Identifier: MIT
// The parts of tandemix._tandemix: each bind_ function adds one type or group
// of names to the module, and PYBIND11_MODULE (module.cpp) calls them in
// turn. Beside them, what more than one part uses.
//
// Every part includes pybind11's casters for the C++ library's containers and
// paths from here, so that each type converts the same way in all of them.
#pragma once

#include "tandemix/fli.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cstddef>
#include <cstdint>

namespace tandemix::python {

namespace py = pybind11;

// A picture or palette handed in by the caller, in C order.
using Array = py::array_t<std::uint8_t, py::array::c_style>;
constexpr std::size_t PALETTE_BYTES = 768;

// FliError, with `code` and `text`, and the translation of tandemix::FliError
// into it for every binding (py_error.cpp).
void bind_error(py::module_& m);
// message, speed_for_fps, speed_ms, check and info (py_functions.cpp).
void bind_functions(py::module_& m);
// Frame, a type of Python's C API (py_frame.cpp).
void bind_frame(py::module_& m);
// Reader and FliPass, FlcReader and FlcPass, and open (py_reader.cpp).
void bind_readers(py::module_& m);
// Writer and FlcWriter (py_writer.cpp).
void bind_writers(py::module_& m);
// Quantizer, fli make's colour reduction (py_quantizer.cpp).
void bind_quantizer(py::module_& m);

// Sets FliError as Python's exception for a failure of the library, with its
// code and text; bind_error must have run.
void set_fli_error(const tandemix::FliError& e);

// A file's header as Reader.header and info() give it: FLC's frame offsets
// only for an FLC file.
py::dict header_dict(const tandemix::FliHeader& h);

} // namespace tandemix::python
