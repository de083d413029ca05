// SPDX-License-Identifier: MIT
#include "sys/dos.h"

#include "sys/regs.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace tandemix {

namespace {

// One int 21h call on a RegBlock of the stack area; true when carry is clear.
bool dos_call(LocalRecord<RegBlock>& r)
{
    // The one block serves as both input and output, so DOS's reply overwrites the request:
    // callers read results from `r` afterwards and must set the registers again before another
    // call.
    return (sys_intcall(0x21, r.far(), r.far()) & FLAG_CARRY) == 0;
}

// Serves the DOS functions whose whole request is a path in DS:DX and whose only answer is carry:
// make, remove and change directory, and delete.
std::int16_t path_call(std::uint8_t function, FarPtr path)
{
    LocalRecord<RegBlock> r;
    r->set_ah(function);
    r->ds = path.segment;
    r->dx = path.offset;
    return dos_call(r) ? 1 : 0;
}

} // namespace

std::int16_t sys_open(FarPtr path, std::uint16_t access)
{
    LocalRecord<RegBlock> r;
    r->set_ah(0x3D);
    r->set_al(static_cast<std::uint8_t>(access));
    r->ds = path.segment;
    r->dx = path.offset;
    // DOS returns the handle in AX on success but an error code there on failure, so AX counts
    // only when carry is clear.
    return dos_call(r) ? static_cast<std::int16_t>(r->ax) : std::int16_t{0};
}

std::int16_t sys_create(FarPtr path)
{
    LocalRecord<RegBlock> r;
    r->set_ah(0x3C);
    // CX carries the new file's attribute bits; 0 leaves read-only, hidden and system clear.
    r->cx = 0;
    r->ds = path.segment;
    r->dx = path.offset;
    return dos_call(r) ? static_cast<std::int16_t>(r->ax) : std::int16_t{0};
}

void sys_close(std::int16_t handle)
{
    LocalRecord<RegBlock> r;
    r->set_ah(0x3E);
    r->bx = static_cast<std::uint16_t>(handle);
    dos_call(r);
}

// Splits a long transfer because one DOS call takes a 16-bit count: 100000 bytes go as 49152,
// 49152 and 1696. A count of zero or less makes no call and returns 0.
std::int32_t sys_transfer(std::int16_t handle, FarPtr buffer, std::int32_t count,
                          std::uint16_t function)
{
    std::int32_t total = 0;
    LocalRecord<RegBlock> r;
    while (count > 0) {
        std::int32_t piece = count < SYS_MAX_PIECE ? count : SYS_MAX_PIECE;
        // The registers are loaded anew for every piece, since AX comes back holding the byte
        // count instead of the function number.
        r->set_ah(static_cast<std::uint8_t>(function));
        r->bx = static_cast<std::uint16_t>(handle);
        r->cx = static_cast<std::uint16_t>(piece);
        r->ds = buffer.segment;
        r->dx = buffer.offset;
        if (!dos_call(r)) {
            return total;
        }
        total += r->ax;
        count -= r->ax;
        // DOS reports end of file or a full disk as a short count with carry clear, so a short
        // piece ends the loop; otherwise reading at end of file would repeat forever with 0 bytes.
        if (r->ax < piece) {
            return total;
        }
        // Normalising moves the advance into the segment and leaves an offset of at most 15, so
        // the next piece of up to 0xC000 bytes cannot wrap the 16-bit offset.
        buffer = ptr_normalise(ptr_add(buffer, static_cast<std::uint32_t>(piece)));
    }
    return total;
}

std::int32_t sys_seek(std::int16_t handle, std::int32_t position, std::uint16_t origin)
{
    LocalRecord<RegBlock> r;
    auto bits = static_cast<std::uint32_t>(position);
    r->set_ah(0x42);
    r->set_al(static_cast<std::uint8_t>(origin));
    r->bx = static_cast<std::uint16_t>(handle);
    // The signed position travels as two halves, high in CX and low in DX: 70000 becomes 1 and
    // 0x1170. The new position returns in DX:AX.
    r->cx = static_cast<std::uint16_t>(bits >> 16);
    r->dx = static_cast<std::uint16_t>(bits & 0xFFFF);
    if (!dos_call(r)) {
        return -1;
    }
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(r->dx) << 16) | r->ax);
}

std::int32_t sys_tell(std::int16_t handle)
{
    // A move of 0 from the current position changes nothing, yet DOS still reports where the file
    // stands.
    return sys_seek(handle, 0, 1);
}

std::int16_t sys_delete(FarPtr path)
{
    return path_call(0x41, path);
}

std::int16_t sys_rename(FarPtr old_path, FarPtr new_path)
{
    LocalRecord<RegBlock> r;
    r->set_ah(0x56);
    r->ds = old_path.segment;
    r->dx = old_path.offset;
    r->es = new_path.segment;
    r->di = new_path.offset;
    return dos_call(r) ? 1 : 0;
}

std::int16_t sys_exists(FarPtr path)
{
    std::int16_t handle = sys_open(path, 0);
    if (handle == 0) {
        return 0;
    }
    sys_close(handle);
    return 1;
}

std::int16_t sys_mkdir(FarPtr path)
{
    return path_call(0x39, path);
}

std::int16_t sys_rmdir(FarPtr path)
{
    return path_call(0x3A, path);
}

FarPtr sys_get_dta()
{
    LocalRecord<RegBlock> r;
    r->set_ah(0x2F);
    dos_call(r);
    // DOS answers in ES:BX, hence the offset from BX and the segment from ES.
    return ptr_make(r->bx, r->es);
}

std::int16_t sys_find_first(FarPtr pattern, std::uint16_t attributes)
{
    LocalRecord<RegBlock> r;
    r->set_ah(0x4E);
    r->cx = attributes;
    r->ds = pattern.segment;
    r->dx = pattern.offset;
    return dos_call(r) ? 1 : 0;
}

// Takes no pattern: DOS continues from the search state that find first left in the disk transfer
// area, which must stay intact between the calls.
std::int16_t sys_find_next()
{
    LocalRecord<RegBlock> r;
    r->set_ah(0x4F);
    return dos_call(r) ? 1 : 0;
}

std::int16_t sys_current_drive()
{
    LocalRecord<RegBlock> r;
    r->set_ah(0x19);
    if (!dos_call(r)) {
        return -1;
    }
    return r->al();
}

std::int16_t sys_select_drive(std::int16_t drive)
{
    // DOS 0Eh answers with the number of drive letters; a drive beyond them
    // cannot be selected.
    LocalRecord<RegBlock> r;
    r->set_ah(0x0E);
    r->dx = static_cast<std::uint16_t>(drive & 0xFF);
    // The range test follows the call because AL brings the number of letters: with 5, drives 0 to
    // 4 pass and 5 is refused. Only the low byte was sent, so a negative drive needs its own test.
    if (!dos_call(r) || drive < 0 || drive >= r->al()) {
        return 0;
    }
    return 1;
}

std::int16_t sys_set_drive(std::int16_t drive)
{
    if (sys_select_drive(drive) == 0) {
        return 0;
    }
    // A letter within DOS's count may have no drive behind it, so the current drive is read back.
    return sys_current_drive() == drive ? 1 : 0;
}

std::int16_t sys_current_dir(FarPtr destination)
{
    std::int16_t drive = sys_current_drive();
    if (drive < 0) {
        return 0;
    }
    LocalRecord<LocalBytes<64>> local;
    LocalRecord<RegBlock> r;
    r->set_ah(0x47);
    // Drive 0 in DL means the current drive here, not A:.
    r->dx = 0;
    r->ds = local.far().segment;
    r->si = local.far().offset;
    if (!dos_call(r)) {
        return 0;
    }
    // "%c:\%s": DOS's text has at most 63 characters, so 67 bytes suffice.
    std::string text{static_cast<char>('A' + drive), ':', '\\'};
    // DOS gives the path without drive or leading backslash, so drive 2 with "ART\FLI" becomes
    // "C:\ART\FLI", and the root's empty text gives "C:\".
    text += far_text(local.far(), 63);
    far_put_text(destination, text);
    return 1;
}

std::int16_t sys_change_dir(FarPtr path)
{
    // Noted before any prefix is acted on, so that a failed directory change can return to it.
    std::int16_t noted = sys_current_drive();
    std::string_view text = far_text(path, 2);
    if (text.empty()) {
        return 1;
    }
    if (text.size() == 2 && text[1] == ':') {
        char letter = text[0];
        if (letter >= 'a' && letter <= 'z') {
            letter = static_cast<char>(letter - 'a' + 'A');
        }
        // "d:" gives drive 3; "1:" gives -16, which sys_select_drive refuses.
        if (sys_set_drive(static_cast<std::int16_t>(letter - 'A')) == 0) {
            return 0;
        }
        path = ptr_add(path, 2);
        // A bare "X:" is complete once the drive has changed.
        if (far_bytes(path, 1)[0] == 0) {
            return 1;
        }
    }
    if (path_call(0x3B, path) == 1) {
        return 1;
    }
    sys_select_drive(noted);
    return 0;
}

} // namespace tandemix
