// SPDX-License-Identifier: MIT
#include "output/output_error.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace tandemix {

namespace {

// Turns an OutputProblem into words, and an errno into an OutputProblem. folder_problem() and
// write_problem() choose the code and keep the errno; output_text() later looks up the code's text
// in MESSAGES and fills in the folder and the host's words. The lookup is by position, so the
// table must follow the enum's order, which is checked when compiling.
struct Message {
    OutputError error;
    // {folder} stands for the problem's folder, {host} for the host's text
    // for its errno.
    const char* text;
};

constexpr std::array MESSAGES = {
    Message{OutputError::none, ""},
    Message{OutputError::host, "{host}"},
    Message{OutputError::a_folder, "a folder, not a regular file"},
    Message{OutputError::a_device, "a device, not a regular file"},
    Message{OutputError::a_pipe, "a pipe, not a regular file"},
    Message{OutputError::a_socket, "a socket, not a regular file"},
    Message{OutputError::no_folder, "the folder {folder} does not exist ({host})"},
    Message{OutputError::not_a_folder, "{folder} is not a folder ({host})"},
    Message{OutputError::folder_not_writable, "cannot write in the folder {folder} ({host})"},
    Message{OutputError::cannot_make, "cannot make a file in {folder} ({host})"},
    Message{OutputError::disk_full, "the disk is full ({host})"},
    Message{OutputError::size_limit, "the file-size limit is reached ({host})"},
    Message{OutputError::cannot_write, "cannot write ({host})"},
    Message{OutputError::cannot_rename, "cannot put the new file in place ({host})"},
};

constexpr bool in_code_order()
{
    for (std::size_t i = 0; i < MESSAGES.size(); ++i) {
        // An entry left out of the middle shifts the later ones: without a_pipe, a_socket (5)
        // would stand at index 4 and fail here.
        if (static_cast<std::size_t>(MESSAGES[i].error) != i) {
            return false;
        }
    }
    return true;
}
static_assert(in_code_order(), "one message a code, in the enum's order");
// The order check alone would accept a table that stops early. This names the enum's last code, so
// a code added after it must be named here instead.
static_assert(MESSAGES.back().error == OutputError::cannot_rename, "a message for every code");

} // namespace

std::string output_text(const OutputProblem& problem)
{
    std::string_view text = MESSAGES[static_cast<std::size_t>(problem.error)].text;
    std::string words;
    // Each turn copies the text up to a field, then the field's value. Values go straight to
    // `words` and are not scanned again, so a folder with braces in its name is shown as it is.
    while (!text.empty()) {
        std::size_t open = text.find('{');
        words += text.substr(0, open);
        if (open == std::string_view::npos) {
            break;
        }
        std::size_t close = text.find('}', open);
        // In "cannot write ({host})" the braces are at 14 and 19, so the field is the 19 - 14 - 1
        // = 4 letters "host".
        std::string_view field = text.substr(open + 1, close - open - 1);
        // Any field name but "folder" gives the host's text, so a new field needs a case of its
        // own.
        words += field == "folder" ? problem.folder : std::strerror(problem.host);
        text.remove_prefix(close + 1);
    }
    return words;
}

std::string output_text(const std::string& name, const OutputProblem& problem)
{
    return problem ? name + ": " + output_text(problem) : "";
}

OutputProblem folder_problem(std::string folder, int error)
{
    switch (error) {
    case ENOENT: return {OutputError::no_folder, error, std::move(folder)};
    case ENOTDIR: return {OutputError::not_a_folder, error, std::move(folder)};
    case EACCES:
    case EPERM:
    case EROFS: return {OutputError::folder_not_writable, error, std::move(folder)};
    // A full disk is not the folder's fault: the result carries no folder and reads as it does for
    // a failed write.
    case ENOSPC:
    case EDQUOT: return write_problem(error);
    // Also reached with EEXIST, when SafeOutput::prepare() has found no free name in 100 attempts.
    default: return {OutputError::cannot_make, error, std::move(folder)};
    }
}

OutputProblem write_problem(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT: return {OutputError::disk_full, error, {}};
    case EFBIG: return {OutputError::size_limit, error, {}};
    default: return {OutputError::cannot_write, error, {}};
    }
}

} // namespace tandemix
