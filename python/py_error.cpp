// SPDX-License-Identifier: MIT
// FliError: a failure of the library, with its result code and message.
#include "py_bindings.h"

#include <exception>

namespace tandemix::python {

namespace {

PyObject* fli_error_type = nullptr;

} // namespace

void set_fli_error(const tandemix::FliError& e)
{
    py::object error = py::reinterpret_borrow<py::object>(fli_error_type)(e.what());
    error.attr("code") = static_cast<int>(e.code());
    error.attr("text") = e.text();
    // The host's errno behind it, as OSError has one; None when the host said nothing.
    error.attr("errno") = e.host_error() != 0 ? py::object(py::int_(e.host_error())) : py::none();
    // Every problem of a file that check() found unplayable; [] otherwise.
    error.attr("problems") = e.problems();
    PyErr_SetObject(fli_error_type, error.ptr());
}

void bind_error(py::module_& m)
{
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
}

} // namespace tandemix::python
