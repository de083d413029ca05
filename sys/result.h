// SPDX-License-Identifier: MIT
// Result codes of the library's file-level operations and their messages.
#pragma once

#include "sys/far.h"

#include <cstdint>

namespace tandemix {

// 0 for success, -1 to -10 for the failures below; operations that open or
// create an animation return the positive file handle instead of RC_OK.
using ResultCode = std::int16_t;

inline constexpr ResultCode RC_OK = 0;
inline constexpr ResultCode RC_UNKNOWN = -1;
inline constexpr ResultCode RC_NO_MEMORY = -2;
inline constexpr ResultCode RC_NOT_FOUND = -3;
inline constexpr ResultCode RC_CANT_CREATE = -4;
inline constexpr ResultCode RC_BAD_TYPE = -5;
inline constexpr ResultCode RC_DAMAGED = -6;
inline constexpr ResultCode RC_WRONG_RES = -7;
inline constexpr ResultCode RC_SHORT_READ = -8;
inline constexpr ResultCode RC_SHORT_WRITE = -9;
inline constexpr ResultCode RC_SEEK_FAILED = -10;

inline constexpr int RESULT_TEXT_COUNT = 11;

// The table of the eleven messages in the machine's static data, indexed by
// the negated code: 11 far pointers to constant NUL-terminated texts.
FarPtr result_texts();

// A far pointer to the constant message for `code`; never null. Codes of 0
// and above give "Everything seems ok", codes below -10 "Unknown error".
FarPtr anim_result_text(ResultCode code);

} // namespace tandemix
