#pragma once

namespace tarnwell::core {

// Whether this processor runs AVX2 instructions. The long runs in a large record (its Base64, the
// string that carries its picture) are gone through 32 bytes at a time where it does; the plain
// code beside each such loop is the reference and takes every remainder.
#if defined(__x86_64__)
inline const bool kHaveAvx2 = [] {
    __builtin_cpu_init(); // may run before the runtime's own set-up
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
inline constexpr bool kHaveAvx2 = false;
#endif

} // namespace tarnwell::core
