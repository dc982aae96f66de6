#include "adler32_kernels.h"

namespace kro::native {

// clang-format off
const Adler32Kernel adler32_kernels[] = {
  // name        usable            run
  { "avx512",    cpu_has_avx512,   adler32_avx512   },
  { "avx2",      cpu_has_avx2,     adler32_avx2     },
  { "portable",  always_usable,    adler32_portable },
  { nullptr,     nullptr,          nullptr          },
};
// clang-format on

} // namespace kro::native
