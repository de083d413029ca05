// SPDX-License-Identifier: MIT
#include "sys/regs.h"

namespace tandemix {

std::uint16_t sys_intcall(std::uint16_t number, FarPtr in, FarPtr out)
{
    // One routine serves every interrupt number; the stand-in machine raises
    // the interrupt directly, and the caller's own state is untouched.
    const RegBlock& given = *far_record<RegBlock>(in);
    platform::Registers r;
    r.ax = given.ax;
    r.bx = given.bx;
    r.cx = given.cx;
    r.dx = given.dx;
    r.si = given.si;
    r.di = given.di;
    r.ds = given.ds;
    r.es = given.es;
    platform::machine().interrupt(static_cast<std::uint8_t>(number & 0xFF), r);
    RegBlock& back = *far_record<RegBlock>(out);
    back.ax = r.ax;
    back.bx = r.bx;
    back.cx = r.cx;
    back.dx = r.dx;
    back.si = r.si;
    back.di = r.di;
    back.ds = r.ds;
    back.es = r.es;
    return r.flags;
}

} // namespace tandemix
