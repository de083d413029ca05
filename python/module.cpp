// SPDX-License-Identifier: MIT
// tandemix._tandemix: the C++ API for Python. Pictures come and go as NumPy
// arrays: a frame read is copied once, from the reader's picture into a fresh
// array; a frame written goes from the caller's array to the writer without a
// copy of its own. The palettes of a frame become arrays when first asked
// for. The GIL is released while the library decodes, encodes or reduces
// colours.
//
// Each type or group of names is bound in a file of its own (py_bindings.h
// lists them); this one makes the module from them.
#include "py_bindings.h"

PYBIND11_MODULE(_tandemix, m)
{
    namespace python = tandemix::python;
    m.doc() = "FLI and FLC animations through the Tandemix library (see the tandemix package)";

    python::bind_error(m);
    python::bind_functions(m);
    python::bind_frame(m);
    python::bind_readers(m);
    python::bind_writers(m);
    python::bind_quantizer(m);
}
