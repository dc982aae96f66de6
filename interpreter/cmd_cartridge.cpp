// kro_cartridge: what the cartridge in the drive remembers of itself, as
// the drive's statistics give it.
#include "handlers.h"
#include "simple_command.h"

#include <cstdlib>
#include <memory>

namespace {

// The statistics of the cartridge memory, in the order they are shown.
// clang-format off
constexpr int kCartridgeStats[] = {
    KRO_CM_SERIAL, KRO_CM_BARCODE, KRO_CM_MANUFACTURER, KRO_CM_FORMAT,
    KRO_CM_LOAD_COUNT, KRO_CM_MB_WRITTEN, KRO_CM_MB_READ,
    KRO_CM_MIB_WRITTEN, KRO_CM_MIB_READ,
};
// clang-format on

// The name of a density code among the drive's device files, or null.
const char *density_name(kro_descriptor d, const char *code_text) {
    const int code = std::atoi(code_text);
    for (int i = 0; i < KRO_MAX_DEVS && d->devinfo[i].device_name != nullptr; ++i)
        if (d->devinfo[i].hwdens == code && code > 0)
            return kro_density_to_name(d, d->devinfo[i].density);
    return nullptr;
}

} // namespace

int kro_t_cartridge(int argc, char **argv) {
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!kro_t_prepare_status_only(&argc, argv, &expected, &result))
        return result;
    const std::unique_ptr<kro_stat, decltype(&kro_free_stat)> owned(kro_alloc_stat(), kro_free_stat);
    const kro_stat_buf record = owned.get();
    if (record == nullptr)
        return kro_t_check_failure(expected);

    const int r = kro_get_stats(kro_t_fd, record);
    if (r < 0)
        return kro_t_check_failure(expected);
    bool any = false;
    for (int n : kCartridgeStats) {
        const char *value = record->value[n];
        if (value == nullptr)
            continue;
        any = true;
        const char *name = n == KRO_CM_FORMAT ? density_name(kro_t_fd, value) : nullptr;
        if (name != nullptr)
            std::fprintf(stderr, "%s is %s (%s)\n", kro_stat_names[n], value, name);
        else
            std::fprintf(stderr, "%s is %s\n", kro_stat_names[n], value);
    }
    if (!any)
        std::fputs("no cartridge memory was read\n", stderr);
    return kro_t_check_result(r, expected);
}
