#pragma once

// Private to the vector layer's sources: VEC_DISPATCH compiles a function for baseline x86-64
// and for x86-64-v3 (AVX2, FMA, BMI); the loader picks the clone the CPU runs best (an ifunc).
// The sources are built without errno from maths, trapping maths and FMA contraction (see
// CMakeLists.txt), so both clones vectorise and their arithmetic rounds alike.
// ThreadSanitizer instruments the resolvers, which the loader runs before the sanitizer is
// set up, so that build has the baseline only.
#if defined (__x86_64__) && defined (__GNUC__) && ! defined (__clang__) && ! defined (__SANITIZE_THREAD__)
 #define VEC_DISPATCH __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
 #define VEC_DISPATCH
#endif

namespace vec
{
    // Eight floats as one GCC vector (an AVX register, or two SSE ones on the baseline clone),
    // for loops the compiler would not vectorise on its own. Load and store with memcpy, which
    // compiles to unaligned vector moves.
    typedef float Float8 __attribute__ ((vector_size (32)));
}
