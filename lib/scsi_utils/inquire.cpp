// The inquiry printout: the drive's INQUIRY data, decoded and dumped.
#include <cstddef>
#include <cstdio>

#include "entry/entry_checks.h"
#include "errors/debug_print.h"
#include "kro/scsi_utils.h"
#include "scsi_utils/listings.h"

// These asserts tie inqdata to the offsets the printout reads, so a change to the struct's layout
// stops the build instead of shifting every field.
static_assert(sizeof(inqdata) == kro::scsi_utils::inquiry::kSize);
static_assert(offsetof(inqdata, vid) == 8 && offsetof(inqdata, pid) == 16 &&
              offsetof(inqdata, prl) == 32 && offsetof(inqdata, vendsp) == 36 &&
              offsetof(inqdata, res4) == 56 && offsetof(inqdata, vendsp2) == 96);

/* clang-format off */
const char *pdt_types[KRO_PDT_TYPES] = {
    "Disk", "Tape", "Printer", "Processor", "WORM", "CD-ROM", "Scanner", "Optical", "Jukebox",
    "Comm", "Unknown",
};
/* clang-format on */

namespace {

using namespace kro::scsi_utils::inquiry;

// Capability bits of the flags, in the order they are listed.
struct Capability {
    // Offset into the raw inquiry bytes; `bit` is tested there.
    std::size_t byte;
    unsigned char bit;
    const char *name;
};
/* clang-format off */
constexpr Capability kCapabilities[] = {
    {kFormat, 0x80, " AENC"},
    {kFormat, 0x40, " termiop"},
    {kFlags,  0x80, " reladdr"},
    {kFlags,  0x40, " 32bit"},
    {kFlags,  0x20, " 16bit"},
    {kFlags,  0x10, " synch"},
    {kFlags,  0x08, " linkedcmds"},
    {kFlags,  0x02, " cmdqueing"},
    {kFlags,  0x01, " softreset"},
};
/* clang-format on */

} // namespace

extern "C" {

// Device type codes at or beyond KRO_PDT_TYPES print as the table's last name. The versions byte
// splits into ANSI (bits 0-2), ECMA (bits 3-5) and ISO (bits 6-7): 0x02 reads ANSI 2, ISO 0, ECMA
// 0.
void printinq(const inqdata *inq) {
    if (inq == nullptr)
        return;
    const unsigned char *b = inq->inqd;
    const int type = b[kDeviceType] & kDeviceTypeMask;
    std::printf("%-10s", pdt_types[type < KRO_PDT_TYPES ? type : KRO_PDT_TYPES - 1]);
    std::printf("%12.8s%.16s%.4s\n", inq->vid, inq->pid, inq->prl);
    std::printf("ANSI vers %d, ISO ver: %d, ECMA ver: %d; ", b[kVersions] & 0x07,
                (b[kVersions] >> 6) & 0x03, (b[kVersions] >> 3) & 0x07);

    // Response formats 0 and 1 count as old. The capability list is printed for later formats, or
    // for an old format whose flags byte has any bit set, which also gets a note about it.
    const int format = b[kFormat] & kFormatMask;
    const bool scsi1 = format <= 1;
    if (!scsi1 || b[kFlags] != 0) {
        if (scsi1)
            std::printf("\nResponse format type %d, but has SCSI-2 capability bits set\n", format);
        std::printf("supports: ");
        for (const Capability &c : kCapabilities)
            if (b[c.byte] & c.bit)
                std::fputs(c.name, stdout);
    }
    // For example, format 1 with no flags prints only "inquiry format is CCS" on this line.
    if (scsi1) {
        if (b[kFlags] != 0)
            std::printf(".  ");
        std::printf("inquiry format is %s", format == 0 ? "SCSI 1" : "CCS");
    }
    std::printf("\nvendor specific data:\n");
    // The three vendor and reserved areas are dumped 16 bytes a line, spaced, with their ASCII
    // columns.
    hprint(inq->vendsp, sizeof inq->vendsp, 16, 1, 1);
    std::printf("reserved (for SCSI 3) data:\n");
    hprint(inq->res4, sizeof inq->res4, 16, 1, 1);
    std::printf("more vendor data\n");
    hprint(inq->vendsp2, sizeof inq->vendsp2, 16, 1, 1);
}

// Trace levels 2 and 3 mark the entry. The result of send is returned as is, and the data is
// printed only when it is not negative.
int kro_inquire(kro_descriptor d) {
    if (kro::entry_checks(d, kro::plain_rules("kro_get_inquire")) < 0)
        return -1;
    KRO_TRACE(2, "Entering kro_inquire\n");
    KRO_TRACE(3, "Using SCSI inquire \n");
    using kro::scsi_utils::kInquiry;
    // Zeroed, so bytes a short reply leaves out print as zeros.
    inqdata inq{};
    const int res =
        kro::scsi_utils::send(d, kInquiry, kInquiry.cdb, reinterpret_cast<unsigned char *>(&inq));
    if (res >= 0)
        printinq(&inq);
    return res;
}

} // extern "C"
