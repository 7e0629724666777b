// Sample kernels for the tests of later blocks, assembled with the test
// encoder. All are one-dimensional; a work-item's global id is
// workgroup id x * workgroup size x + work-item id x. Kernel arguments are
// 8-byte slots read from the kernel-argument segment; an address argument is
// used through its low 32 bits (a byte address in the global window), a count
// through its low 32 bits as u32. Every element is a 32-bit word.
#ifndef SUPPORT_SAMPLE_KERNELS_H
#define SUPPORT_SAMPLE_KERNELS_H

#include "support/Kernel_Encoder.h"

namespace samples {

// c[i] = a[i] + b[i] for every global id i < n (u32).
// Arguments: +0 a, +8 b, +16 c, +24 n. Work-items with i >= n branch round
// the body and reconverge before EXIT.
kenc::Kernel vectorAdd();

// out[i] = lane < 16 ? 2 * i : i + 100, with i the global id and lane the
// work-item's lane within its warp: every warp diverges and reconverges.
// Arguments: +0 out.
kenc::Kernel ifElse();

// out[i] = i + (0 + 1 + ... + (n - 1)): a loop counted to n (n >= 1, the
// same for all work-items) by a back branch. Arguments: +0 out, +8 n.
kenc::Kernel countedLoop();

// Every work-item stores its global id into local memory at its work-item
// id, waits at a workgroup barrier and then reads its right neighbour's slot
// (work-item id + 1, wrapping at the workgroup size):
// out[i] = global id of the neighbour. Arguments: +0 out. The workgroup needs
// 4 bytes of group segment per work-item.
kenc::Kernel barrierExchange();

}  // namespace samples

#endif
