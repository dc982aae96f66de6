// The partition the tape is in, as the drive reports it in its position.
#include <cstdlib>
#include <memory>

#include "entry/entry_checks.h"
#include "entry/keep_outcome.h"
#include "kro/collect.h"
#include "kro/errors.h"
#include "kro/partitions.h"
#include "kro/stats.h"

extern "C" int kro_cur_part(kro_descriptor d) {
    constexpr const char *kOpName = "kro_cur_part";
    kro::begin_operation(kOpName);
    if (kro::check_pointer(d, kOpName, "kro_descriptor") < 0)
        return -1;
    std::unique_ptr<kro_stat, decltype(&kro_free_stat)> stats(kro_alloc_stat(), kro_free_stat);
    if (!stats) {
        kro_errno = KRO_ENOMEM;
        kro_eprintf("%s: unable to allocate a statistics record\n", kOpName);
        return -1;
    }
    if (kro_get_stats(d, stats.get()) < 0 && kro_errno != KRO_EPARTIALSTAT) {
        // The drive answered nothing (none there, busy): its failure stands.
        // Statistics it could not all give still hold its position.
        kro::KeepOutcome failure;
        stats.reset();
        return -1;
    }
    const char *text = kro_extract_stats(stats.get(), KRO_MOUNT_PART);
    char *end = nullptr;
    long partition = text != nullptr ? std::strtol(text, &end, 10) : -1;
    if (text == nullptr || end == text)
        partition = -1;
    const char *absent = kro_extract_stats(stats.get(), KRO_TNP);
    const bool no_tape = absent != nullptr && std::atoi(absent) != 0;
    stats.reset(); // releasing the record resets the library's code and message
    if (partition < 0 && no_tape) {
        kro_errno = KRO_ENOTAPE;
        kro_eprintf("%s: the drive holds no tape, so there is no partition\n", kOpName);
        return -1;
    }
    if (partition < 0) {
        kro_errno = KRO_EIO;
        kro_eprintf("%s: the drive reported no position, so its partition is unknown\n", kOpName);
        return -1;
    }
    kro::set_ok_message();
    kro_errno = KRO_SUCCESS;
    return static_cast<int>(partition);
}
