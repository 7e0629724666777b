// Kernels in which every work-item reads back the word it has just stored:
// the load follows the store in the same warp, so it must see the new word,
// however the two instructions' operands arrive in the operand collector.
#ifndef SUPPORT_STORE_LOAD_KERNELS_H
#define SUPPORT_STORE_LOAD_KERNELS_H

#include "support/Kernel_Encoder.h"

namespace samples {

// Work-item q (global id; work-item id x within the workgroup) stores
// 0x11111111, then 0x22222222 to its own group word (4 * work-item id),
// loads that word back and stores what it read to out word 4q; the other
// out words keep their contents. The store has one register more to read
// than the load (its data). Arguments: +0 out. The workgroup needs 4 bytes of group
// segment per work-item; the kernel uses Sregs up to s54.
kenc::Kernel storeThenLoadGroup();

// The same shape on global memory: work-item q stores 0x11111111, then
// 0x22222222 to its own word own[q], loads own[q] back and stores it to
// out[q]. The second store is guarded by a condition that holds for every
// work-item, so it has three items to read against the load's one. With
// `kernargBetween` a kernel-argument load (of `add`) sits between the last
// store and the load, and out[q] = own[q] + add.
// Arguments: +0 out, +8 own, +16 add.
kenc::Kernel storeThenLoadGlobal(bool kernargBetween);

}  // namespace samples

#endif
