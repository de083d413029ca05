// SPDX-License-Identifier: MIT
// DOS file, directory and drive services over int 21h.
//
// Paths are far pointers to NUL-terminated names. Failure is a plain value:
// a handle of 0, a flag of 0, a position of -1, a count shorter than asked.
// The DOS error code is never passed on.
#pragma once

#include "sys/far.h"

#include <cstdint>

namespace tandemix {

inline constexpr std::uint16_t SYS_READ = 0x3F;
inline constexpr std::uint16_t SYS_WRITE = 0x40;
// The most bytes that one DOS read or write moves in sys_transfer.
inline constexpr std::int32_t SYS_MAX_PIECE = 0xC000;

// Opens an existing file; access 0 read, 1 write, 2 both. Handle, or 0.
std::int16_t sys_open(FarPtr path, std::uint16_t access);
// Creates an ordinary file, cutting an existing one to length 0; open for
// reading and writing. Handle, or 0.
std::int16_t sys_create(FarPtr path);
void sys_close(std::int16_t handle);
// Reads or writes (`function` SYS_READ or SYS_WRITE) `count` bytes in pieces
// of at most SYS_MAX_PIECE; returns the bytes moved, short on any failure.
// The caller's offset plus the first piece must stay within the segment.
std::int32_t sys_transfer(std::int16_t handle, FarPtr buffer, std::int32_t count,
                          std::uint16_t function);
// Moves the file position; origin 0 start, 1 current, 2 end. The new position
// from the start, or -1.
std::int32_t sys_seek(std::int16_t handle, std::int32_t position, std::uint16_t origin);
// The current position, or -1.
std::int32_t sys_tell(std::int16_t handle);
// 1 on success, 0 on failure.
std::int16_t sys_delete(FarPtr path);
std::int16_t sys_rename(FarPtr old_path, FarPtr new_path);
// 1 if the file can be opened for reading (it is closed again), else 0.
std::int16_t sys_exists(FarPtr path);
std::int16_t sys_mkdir(FarPtr path);
std::int16_t sys_rmdir(FarPtr path);
// The current disk transfer area, where find first and next put their entry.
FarPtr sys_get_dta();
// 1 when a match was found (its entry in the disk transfer area), else 0.
std::int16_t sys_find_first(FarPtr pattern, std::uint16_t attributes);
std::int16_t sys_find_next();
// Writes "C:\dir\..." (at most 67 bytes with the terminator) to `destination`;
// 1, or 0 on failure.
std::int16_t sys_current_dir(FarPtr destination);
// Changes the current directory, after an optional "X:" drive prefix; 1, or 0.
std::int16_t sys_change_dir(FarPtr path);
// The current drive, 0 for A:, or negative on failure.
std::int16_t sys_current_drive();
// Selects drive `drive` (0 for A:) through DOS 0Eh; 1, or 0 when DOS fails or
// the drive lies beyond the drive letters that DOS reports. Whether it became
// current is not checked; sys_change_dir puts the noted drive back with it.
std::int16_t sys_select_drive(std::int16_t drive);
// The drive-change step: sys_select_drive, then a check that the drive became
// current; 1, or 0 when either part fails.
std::int16_t sys_set_drive(std::int16_t drive);

} // namespace tandemix
