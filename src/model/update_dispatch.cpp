#include "model/update_kernel.h"

namespace model {

bool processorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool processorHasAvx512() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
#else
  return false;
#endif
}

UpdateKernel bestUpdateKernel() {
  static const UpdateKernel best = processorHasAvx512() ? updateNodesAvx512
                                   : processorHasAvx2() ? updateNodesAvx2
                                                        : updateNodesSse2;
  return best;
}

}  // namespace model
