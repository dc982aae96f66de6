// The drive's request-sense data drawn as a bit diagram: one row per sense
// byte, eight one-bit columns with bit 7 on the left, fields of several bits
// drawn as one cell. The vendor bytes after the standard ones are drawn in
// the layout of the drive's make.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>

#include "entry/entry_checks.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "scsi/commands.h"
#include "scsi/pages.h"
#include "stats/sense_diagram.h"

namespace {

// REQUEST SENSE for as much as the drive has: the whole receive buffer.
constexpr int kSenseBufferSize = 248;
/* clang-format off */
constexpr kro::scsi::Query kRequestSenseAll {"Req Sense:", {0x03, 0x00, 0x00, 0x00, kSenseBufferSize, 0x00}, 6, kSenseBufferSize};
/* clang-format on */

// One cell of a row: the bits it shows, shifted down by `shift`. The one-bit
// cells of bits 7-4 are shifted to 0 or 1; those of bits 3-0 keep their
// place and show 8, 4, 2 or 1.
struct Cell {
    unsigned char mask;
    unsigned char shift;
};

struct Shape {
    const char *format; // takes one unsigned int per cell
    int cells;
    std::array<Cell, 8> cell;
};

enum ShapeId { kByte, k1_7, k4x1_4, k1_1_2_1_3, k8x1, kBit3, k4_4x1, k1_2_1_4x1 };

/* clang-format off */
constexpr Shape kShapes[] = {
    /* kByte      */ {"|                         %02x                    |\n",              1, {{{0xFF, 0}}}},
    /* k1_7       */ {"|  %x  |                   %02x                    |\n",              2, {{{0x80, 7}, {0x7F, 0}}}},
    /* k4x1_4     */ {"|  %x  |  %x  |  %x  |  %x  |              %x        |\n",          5, {{{0x80, 7}, {0x40, 6}, {0x20, 5}, {0x10, 4}, {0x0F, 0}}}},
    /* k1_1_2_1_3 */ {"|  %x  |  %x  |     %x     |  %x  |        %x        |\n",        5, {{{0x80, 7}, {0x40, 6}, {0x30, 4}, {0x08, 0}, {0x07, 0}}}},
    /* k8x1       */ {"|  %x  |  %x  |  %x  |  %x  |  %x  |  %x  |  %x  |  %x  |\n",   8, {{{0x80, 7}, {0x40, 6}, {0x20, 5}, {0x10, 4}, {0x08, 0}, {0x04, 0}, {0x02, 0}, {0x01, 0}}}},
    /* kBit3      */ {"|                       |  %x  |     |     |     |\n",                1, {{{0x08, 0}}}},
    /* k4_4x1     */ {"|          %x            |  %x  |  %x  |  %x  |  %x  |\n",          5, {{{0xF0, 4}, {0x08, 0}, {0x04, 0}, {0x02, 0}, {0x01, 0}}}},
    /* k1_2_1_4x1 */ {"|  %x  |    %x      |  %x  |  %x  |  %x  |  %x  |  %x  |\n",      7, {{{0x80, 7}, {0x60, 5}, {0x10, 4}, {0x08, 0}, {0x04, 0}, {0x02, 0}, {0x01, 0}}}},
};

// Bytes first..last drawn in one shape; kLast stands for the last byte the
// sense data holds (its additional length + 7).
constexpr int kLast = -1;
struct Rows {
    int first;
    int last;
    ShapeId shape;
};

// The standard bytes, drawn for every drive.
constexpr Rows kStandardRows[] = {
    {0,  0,  k1_7},       // valid, response code
    {1,  1,  kByte},      // segment number
    {2,  2,  k4x1_4},     // file mark, EOM, ILI, reserved, sense key
    {3,  14, kByte},      // information, additional length, command information, ASC, ASCQ, FRU
    {15, 15, k1_1_2_1_3}, // SKSV, C/D, reserved, BPV, bit pointer
    {16, 18, kByte},      // field pointer and the first vendor byte
};

// The vendor bytes by make, chosen by one character of the product
// identification; every layout whose character matches is drawn, in order.
constexpr Rows kExabyteRows[] = {{19, 21, k8x1}, {22, kLast, kByte}};
constexpr Rows kLtoRows[]     = {{19, 20, kByte}, {21, 21, kBit3}, {22, kLast, kByte}};
constexpr Rows kStkRows[]     = {{19, 23, kByte}, {24, 24, k4_4x1}, {25, 25, k1_2_1_4x1}};
constexpr Rows kDltRows[]     = {{19, kLast, kByte}};

// A character of the product identification that marks a make.
struct Mark {
    int position; // -1: no mark
    char which;
};

struct VendorLayout {
    Mark marks[2]; // either one selects the layout
    std::span<const Rows> rows;
};

constexpr VendorLayout kVendorLayouts[] = {
    {{{1, 'E'}, {2,  'm'}}, kExabyteRows},
    {{{0, 'U'}, {-1, 0}},   kLtoRows},
    {{{1, '9'}, {-1, 0}},   kStkRows},
    {{{0, 'D'}, {-1, 0}},   kDltRows},
};
/* clang-format on */

constexpr const char *kTitle = "Request Sense Data\n";
constexpr const char *kRuler = "|_____|_____|_____|_____|_____|_____|_____|_____|\n";
constexpr const char *kClosing = "|_______________________________________________|\n";

// Draws `rows` for the bytes in `sense` (those the drive sent); byte `last`
// is the last that the sense data claims to hold.
void draw(FILE *pf, std::span<const Rows> rows, std::span<const unsigned char> sense, int last) {
    for (const Rows &r : rows) {
        const int end =
            std::min(r.last == kLast ? last : r.last, static_cast<int>(sense.size()) - 1);
        const Shape &s = kShapes[r.shape];
        for (int i = r.first; i <= end; ++i) {
            unsigned v[8] = {};
            for (int c = 0; c < s.cells; ++c)
                v[c] = static_cast<unsigned>(
                    (sense[static_cast<std::size_t>(i)] & s.cell[c].mask) >> s.cell[c].shift);
            std::fprintf(pf, s.format, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        }
    }
}

bool layout_applies(const VendorLayout &l, const char *prod_id) {
    if (prod_id == nullptr)
        return false;
    const std::size_t length = std::strlen(prod_id);
    for (const Mark &m : l.marks)
        if (m.position >= 0 && static_cast<std::size_t>(m.position) < length &&
            prod_id[m.position] == m.which)
            return true;
    return false;
}

} // namespace

namespace kro::stats {

void draw_sense_diagram(FILE *pf, std::span<const unsigned char> sense, const char *prod_id) {
    // Only the bytes received are drawn, the vendor bytes up to the end the
    // additional length gives.
    const int last = sense.size() > kro::sense::add_length
                         ? sense[kro::sense::add_length] + static_cast<int>(kro::sense::add_length)
                         : static_cast<int>(sense.size()) - 1;
    std::fputs(kTitle, pf);
    std::fputs(kRuler, pf);
    draw(pf, kStandardRows, sense, last);
    for (const VendorLayout &l : kVendorLayouts)
        if (layout_applies(l, prod_id))
            draw(pf, l.rows, sense, last);
    std::fputs(kClosing, pf);
}

} // namespace kro::stats

extern "C" int kro_dump_rsdata(kro_descriptor d, FILE *pf) {
    // Its messages name the operation as it has always been reported.
    constexpr const char *op = "kro_dump_srdata";
    kro::begin_operation("kro_dump_rsdata");
    if (kro::check_pointer(d, op, "kro_descriptor") < 0 ||
        kro::check_pointer(pf, op, "stdio file handle") < 0)
        return -1;

    unsigned char sense[kSenseBufferSize] = {};
    auto cdb = kRequestSenseAll.cdb;
    const int received =
        kro_do_scsi_command(d, kRequestSenseAll.op, cdb.data(), kRequestSenseAll.cdb_len, sense,
                            kRequestSenseAll.reply_len, kro::scsi::kQueryTimeout, 0);
    if (received < 0)
        return -1;
    kro::stats::draw_sense_diagram(
        pf,
        std::span<const unsigned char>(
            sense, static_cast<std::size_t>(std::min(received, kSenseBufferSize))),
        d->prod_id);
    return 0;
}
