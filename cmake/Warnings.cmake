# SPDX-License-Identifier: MIT
# Project-wide warning set. TANDEMIX_WERROR turns them into errors (CI does).
option(TANDEMIX_WERROR "Treat warnings as errors" OFF)

function(tandemix_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
        -Wold-style-cast -Wimplicit-fallthrough -Wnull-dereference)
    # GCC 12 reports false -Wrestrict overlaps inside std::string at -O3, and
    # false -Warray-bounds, -Wstringop-overread and -Wnull-dereference inside inlined std::vector
    # inserts and stream buffers once optimised; our own code is checked by
    # clang-tidy and the sanitizers instead.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-restrict)
        if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
            target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-null-dereference
                -Wno-stringop-overread)
        endif()
    endif()
    if(TANDEMIX_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
