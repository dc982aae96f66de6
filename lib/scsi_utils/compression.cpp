// Whether the drive compresses what it writes, as its mode pages say: the
// Data Compression page (DCE bit), or on drives without it the Device
// Configuration page (the compression algorithm selected).
#include "entry/entry_checks.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/scsi_utils.h"
#include "scsi/pages.h"
#include "scsi/reply.h"
#include "scsi/sense.h"

namespace {

// MODE SENSE of one page into reply: the command's result.
int mode_page(kro_descriptor d, const kro::scsi::Query &q, std::array<std::uint8_t, 20> &reply) {
    auto cdb = q.cdb;
    reply.fill(0);
    return kro_do_scsi_command(d, q.op, cdb.data(), q.cdb_len, reply.data(), q.reply_len,
                               kro::scsi::kQueryTimeout, 0);
}

// Whether a reply of `received` bytes holds the byte at `offset`; a
// shorter one fails with KRO_EIO rather than read as compression off.
bool answered(int received, std::size_t offset) {
    if (received > static_cast<int>(offset))
        return true;
    kro_errno = KRO_EIO;
    kro_eprintf("kro_get_compression: the drive's mode page reply of %d bytes ends before its "
                "compression field\n",
                received);
    return false;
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
        return answered(res, mode::kP0fCompression) ? (reply[mode::kP0fCompression] & mode::kDce) != 0
                                                    : -1;
    // A drive without the page refuses it as an illegal request.
    if (res != -kro::scsi::status_check_condition || !kro::sense::illegal_request(kro_sensebuf))
        return res;
    res = mode_page(d, kro::scsi::kModeSenseP10, reply);
    if (res >= 0)
        return answered(res, mode::kP10Compression) ? reply[mode::kP10Compression] != 0 : -1;
    return res;
}
