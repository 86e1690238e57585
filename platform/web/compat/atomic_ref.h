// std::atomic_ref for a standard library that does not have it yet (Emscripten's libc++ of
// Debian 12), built on the compiler's atomic operations; force-included in the web build.
#pragma once

#include <atomic>

#if !defined(__cpp_lib_atomic_ref)
namespace std {
template <class T> struct atomic_ref
{
    T& value;
    explicit atomic_ref(T& v) : value(v) {}
    T load(memory_order order = memory_order_seq_cst) const
    {
        return __atomic_load_n(&value, (int)order);
    }
    void store(T v, memory_order order = memory_order_seq_cst) const
    {
        __atomic_store_n(&value, v, (int)order);
    }
    T fetch_add(T v, memory_order order = memory_order_seq_cst) const
    {
        return __atomic_fetch_add(&value, v, (int)order);
    }
};
} // namespace std
#endif
