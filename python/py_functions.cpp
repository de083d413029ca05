// SPDX-License-Identifier: MIT
// The module's free functions: result codes' messages, speeds, a file's
// check and description, and the removal of stale temporary files.
#include "py_bindings.h"

namespace tandemix::python {

// Binds the functions that need no reader or writer object, turning the library's results into
// plain dicts, lists, strings and numbers. check and info run the library with the GIL released
// and take it back before they build a Python object, which may be done only while holding it. A
// tandemix::FliError thrown by a call reaches Python through the translator that bind_error
// registers.
void bind_functions(py::module_& m)
{
    m.def(
        "message",
        [](int code) { return tandemix::fli_message(static_cast<tandemix::FliCode>(code)); },
        "The library's message for a result code.");
    m.def("speed_for_fps", &tandemix::speed_for_fps, "The speed nearest a frame rate.");
    m.def("speed_ms", &tandemix::speed_ms, "A speed's frame period in milliseconds.");

    m.def(
        "check",
        [](const std::filesystem::path& path) {
            // Declared outside the block so that the result outlives the stretch without the GIL.
            // The block's end takes the GIL back, also when check throws.
            tandemix::FliCheck checked;
            {
                py::gil_scoped_release unlocked;
                checked = tandemix::check(path);
            }
            py::dict d;
            // Every verdict other than ok is reported as "plays", so a verdict added to the
            // library would need a case here.
            d["verdict"] = checked.verdict == tandemix::FliVerdict::ok ? "ok" : "plays";
            d["flc"] = checked.flc;
            d["played"] = checked.played;
            d["problems"] = checked.problems;
            d["player"] = checked.player;
            d["reader"] = checked.reader;
            d["summary"] = checked.summary();
            return d;
        },
        py::arg("path"), "Whether a player plays the file, what its pass holds, every problem.");
    m.def(
        "remove_stale",
        [](const std::filesystem::path& folder) {
            std::vector<std::string> names;
            for (const std::filesystem::path& p : tandemix::remove_stale(folder)) {
                // Converted one by one, since the path caster would otherwise give Python pathlib
                // objects instead of strings.
                names.push_back(p.string());
            }
            return names;
        },
        py::arg("folder"), "Removes the temporary files that killed writers left in the folder.");
    m.def(
        "info",
        [](const std::filesystem::path& path) {
            tandemix::FliInfo info;
            {
                py::gil_scoped_release unlocked;
                info = tandemix::info(path);
            }
            // Starts from the same dict as a reader's header property, so the keys agree; frame1
            // and frame2 are there only for an FLC file.
            py::dict d = header_dict(info.header);
            d["file_bytes"] = info.file_bytes;
            d["problems"] = info.problems;
            d["quirks"] = info.quirks;
            d["variant"] = info.variant;
            py::list records;
            for (const tandemix::FliRecordInfo& r : info.records) {
                py::dict record;
                record["offset"] = r.offset;
                record["size"] = r.size;
                record["chunks"] = r.chunk_kinds;
                record["problems"] = r.problems;
                // A plain int, as in the code attribute of FliError.
                record["result"] = static_cast<int>(r.result);
                records.append(record);
            }
            d["records"] = records;
            return d;
        },
        py::arg("path"));
}

} // namespace tandemix::python
