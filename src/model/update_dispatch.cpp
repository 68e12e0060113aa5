/*
 * Chooses the update kernel from what the running processor reports, widest vectors first, and
 * pairs a plain kernel with its range-tracking form.
 */
#include "model/update_kernel.h"

namespace tssim::model {

#if defined(__x86_64__) || defined(__i386__)
bool processorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool processorHasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}
#else
bool processorHasAvx2() {
  return false;
}
bool processorHasAvx512() {
  return false;
}
#endif

UpdateKernel bestUpdateKernel() {
  // Worked out on the first call and kept. AVX-512 is asked first, because a processor that has it
  // normally passes the AVX2 test too.
  static const UpdateKernel best = processorHasAvx512() ? updateNodesAvx512
                                   : processorHasAvx2() ? updateNodesAvx2
                                                        : updateNodesSse2;
  return best;
}

RangedUpdateKernel rangedFormOf(UpdateKernel kernel) {
  // Matched by function address.
  if (kernel == updateNodesAvx512) return updateNodesAvx512Ranged;
  if (kernel == updateNodesAvx2) return updateNodesAvx2Ranged;
  if (kernel == updateNodesSse2) return updateNodesSse2Ranged;
  return updateNodesScalarRanged;
}

}  // namespace tssim::model
