#include "tools/fli/command.h"

#include "sys/far.h"

namespace tandemix::fli {

std::vector<FliCommand>& commands()
{
    static std::vector<FliCommand> all;
    return all;
}

bool wants_help(const std::vector<std::string>& args)
{
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h")
            return true;
    }
    return false;
}

std::string message(ResultCode code)
{
    return std::string(far_text(anim_result_text(code)));
}

} // namespace tandemix::fli
