#pragma once
// The pixel loops compiled for several instruction sets, picked by the processor at run time.
// Only for integer code: every version then gives the same bytes.
#if defined(__x86_64__) && defined(__GNUC__)
#define DISPATCHED __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define DISPATCHED
#endif
