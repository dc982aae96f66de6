// Whether the drive compresses what it writes, as its mode pages say: the
// Data Compression page (DCE bit), or on drives without it the Device
// Configuration page (the compression algorithm selected).
#include "entry/entry_checks.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/scsi_utils.h"
#include "scsi/pages.h"

namespace {

// MODE SENSE of one page into reply: the command's result.
int mode_page(kro_descriptor d, const kro::scsi::Query &q, std::array<std::uint8_t, 20> &reply) {
    auto cdb = q.cdb;
    reply.fill(0);
    return kro_do_scsi_command(d, q.op, cdb.data(), q.cdb_len, reply.data(), q.reply_len,
                               kro::scsi::kQueryTimeout, 0);
}

} // namespace

extern "C" int kro_get_compression(kro_descriptor d) {
    namespace mode = kro::scsi::mode;
    if (kro::entry_checks(d, kro::plain_rules("kro_get_compression")) < 0)
        return -1;
    std::array<std::uint8_t, 20> reply{};
    static_assert(kro::scsi::kModeSenseP0F.reply_len == 20 &&
                  kro::scsi::kModeSenseP10.reply_len == 20);
    int res = mode_page(d, kro::scsi::kModeSenseP0F, reply);
    if (res >= 0)
        return (reply[mode::kP0fCompression] & mode::kDce) != 0 ? 1 : 0;
    // A drive without the page refuses it as an illegal request.
    if (kro_errno != KRO_ENOTSUPPORTED)
        return res;
    res = mode_page(d, kro::scsi::kModeSenseP10, reply);
    if (res >= 0)
        return reply[mode::kP10Compression] != 0 ? 1 : 0;
    return res;
}
