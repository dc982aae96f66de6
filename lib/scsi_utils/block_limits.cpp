// The block sizes the drive accepts, as READ BLOCK LIMITS reports them.
#include <array>

#include "entry/entry_checks.h"
#include "kro/errors.h"
#include "kro/scsi_utils.h"
#include "scsi_utils/listings.h"

// Writes both limits only on success; if an entry check fails, the send fails or the reply is
// short, the pointers are left untouched and the call returns -1 or the negative result of send.
extern "C" int kro_get_block_limits(kro_descriptor d, long *min_block, long *max_block) {
    using namespace kro::scsi_utils;
    if (kro::entry_checks(d, kro::plain_rules("kro_get_block_limits")) < 0 ||
        kro::check_pointer(min_block, "kro_get_block_limits", "smallest block pointer") < 0 ||
        kro::check_pointer(max_block, "kro_get_block_limits", "largest block pointer") < 0)
        return -1;
    std::array<std::uint8_t, kBlockLimits.reply_len> reply{};
    const int res = send(d, kBlockLimits, kBlockLimits.cdb, reply.data());
    if (res < 0)
        return res;
    // A short reply fails rather than letting the zeros of the untouched tail of `reply` pass for
    // block limits.
    if (res < static_cast<int>(reply.size())) {
        kro_errno = KRO_EIO;
        kro_eprintf("kro_get_block_limits: the drive answered READ BLOCK LIMITS with %d of its %zu "
                    "bytes\n",
                    res, reply.size());
        return -1;
    }
    // The maximum is three big-endian bytes and the minimum two: maximum bytes 0x01 0x00 0x00 give
    // 65536, minimum bytes 0x00 0x01 give 1.
    const auto *max = reply.data() + block_limits::kMaximum;
    const auto *min = reply.data() + block_limits::kMinimum;
    *max_block = (long{max[0]} << 16) | (long{max[1]} << 8) | max[2];
    *min_block = (long{min[0]} << 8) | min[1];
    return 0;
}
