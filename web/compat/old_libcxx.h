// SPDX-License-Identifier: MIT
// Put before every source of the web build: what the C++ library of Debian's
// emscripten (libc++ 14) lacks of C++20 and the desktop's library has.
//   std::atomic_ref (libc++ has it from 19): loads and stores of a word in
//   the machine's arena, on the __atomic builtins that std::atomic uses.
//   <string> reached through <vector> and <algorithm> on the desktop.
#pragma once

#include <atomic>
#include <string>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 19000
namespace std {

// NOLINTNEXTLINE(readability-identifier-naming): the standard library's own name
template <class T> class atomic_ref {
public:
    explicit atomic_ref(T& object) : object_(&object) {}
    T load(memory_order order = memory_order_seq_cst) const
    {
        return __atomic_load_n(object_, static_cast<int>(order));
    }
    void store(T value, memory_order order = memory_order_seq_cst) const
    {
        __atomic_store_n(object_, value, static_cast<int>(order));
    }

private:
    T* object_;
};

} // namespace std
#endif
