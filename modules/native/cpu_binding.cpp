#include "cpu_binding.h"

#include <sched.h>

#include <cerrno>
#include <memory>

namespace kro::native {

namespace {

// CPU numbers up to this are turned into a mask; beyond it no system has
// them, and a mask for an arbitrary int would be huge.
constexpr int kMaxCpu = 1 << 16;

struct CpuSetDeleter {
    void operator()(cpu_set_t *set) const { CPU_FREE(set); }
};

} // namespace

int pidrunon(int pid, int cpu) {
#if defined(__linux__)
    if (cpu < 0 || cpu >= kMaxCpu)
        return EINVAL;
    std::unique_ptr<cpu_set_t, CpuSetDeleter> set(CPU_ALLOC(cpu + 1));
    if (!set)
        return ENOMEM;
    const std::size_t size = CPU_ALLOC_SIZE(cpu + 1);
    CPU_ZERO_S(size, set.get());
    CPU_SET_S(static_cast<std::size_t>(cpu), size, set.get());
    if (sched_setaffinity(static_cast<pid_t>(pid), size, set.get()) == 0)
        return 0;
    return errno == ENOSYS ? kRunonNotSupported : errno;
#else
    (void)pid;
    (void)cpu;
    return kRunonNotSupported;
#endif
}

int runon(int cpu) { return pidrunon(0, cpu); }

} // namespace kro::native
