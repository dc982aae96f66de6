// Walking the supported-drive table, and the listing of every supported
// drive with its densities, compression and block modes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "entry/keep_outcome.h"
#include "entry/entry_checks.h"
#include "errors/c_border.h"
#include "kro/drive.h"
#include "kro/helpers.h"
#include "kro/table.h"
#include "table/lookup.h"
#include "table/walk.h"

namespace {

// Bits of the modes a density offers.
constexpr int kUncompressedVariable = 0x1;
constexpr int kUncompressedFixed = 0x2;
constexpr int kCompressedVariable = 0x4;
constexpr int kCompressedFixed = 0x8;
constexpr int kCompressed = kCompressedVariable | kCompressedFixed;
constexpr int kUncompressed = kUncompressedVariable | kUncompressedFixed;
constexpr int kFixed = kUncompressedFixed | kCompressedFixed;
constexpr int kVariable = kUncompressedVariable | kCompressedVariable;

// Highest density number the listing asks for.
constexpr int kTopDensity = 20;

int offered_modes(kro_descriptor d, int density) {
    struct Mode {
        int mode, fixed, bit;
    };
    // clang-format off
    constexpr Mode kModes[] = {
        {0, 0, kUncompressedVariable},
        {0, 1, kUncompressedFixed},
        {1, 0, kCompressedVariable},
        {1, 1, kCompressedFixed},
    };
    // clang-format on
    int bits = 0;
    for (const Mode &m : kModes)
        if (kro_avail_mode(d, density, m.mode, m.fixed) != nullptr)
            bits |= m.bit;
    return bits;
}

const char *both_or_one(int bits, int one, int other, const char *both, const char *first,
                        const char *second) {
    if ((bits & one) && (bits & other))
        return both;
    return (bits & one) ? first : second;
}

// The columns of the listing; a column names its value only where it
// changes from the line before.
class Listing {
  public:
    explicit Listing(FILE *out) : out_(out) {}

    void line(kro_descriptor d, int density, int bits) {
        const std::string os = d->os != nullptr ? d->os : "";
        const std::string controller = d->controller != nullptr ? d->controller : "";
        const bool new_os = os != last_os_;
        if (new_os) {
            std::fputs("\nOS\tCNTRLR\tDEVICE\t\tCOMP\tBLOCK\tMODE\n", out_);
            std::fputs("--\t------\t------\t\t----\t-----\t----\n", out_);
            std::fprintf(out_, "%s\t", os.c_str());
        } else {
            std::fputs("\t", out_);
        }
        if (d->controller != nullptr && (controller != last_controller_ || new_os))
            std::fprintf(out_, "%s\t", controller.c_str());
        else
            std::fputs("\t", out_);
        if (d->prod_id != nullptr &&
            (d->prod_id != last_id_ || controller != last_controller_ || new_os)) {
            const std::string id = d->prod_id;
            if (id.size() > 7)
                std::fprintf(out_, "%s\t", id.c_str());
            else if (!id.empty())
                std::fprintf(out_, "%s\t\t", id.c_str());
            else
                std::fputs("(unknown)\t", out_);
            last_os_ = os;
            last_id_ = id;
            last_controller_ = controller;
        } else {
            std::fputs("\t\t", out_);
        }
        std::fputs(both_or_one(bits, kCompressed, kUncompressed, "y/n\t", "y\t", "n\t"), out_);
        std::fputs(both_or_one(bits, kFixed, kVariable, "f/v\t", "f\t", "v\t"), out_);
        std::fprintf(out_, "%s mode\n", kro_density_to_name(d, density));
    }

  private:
    FILE *out_;
    std::string last_os_ = "-";
    std::string last_controller_ = "-";
    std::string last_id_ = "-";
};

} // namespace

kro_descriptor kro::table::next_supported(const kro_dev_entry *table, int *cursor) {
    const kro_dev_entry &entry = table[*cursor];
    if (entry.os == nullptr)
        return nullptr;
    // The sample base name of the entry, and the entry as a table of its own.
    char sample_name[512];
    kro_dev_entry entry_alone[2] = {};
    kro_scratch sample[3] = {};
    if (format_takes_text(entry.baseconv_out))
        std::strcpy(sample[0].s, "xxx");
    format_device_name(sample_name, sizeof sample_name, entry.baseconv_out, sample[0], sample[1],
                       sample[2]);
    // A lookup takes the first entry that fits, which for an entry whose
    // drive id is empty (any drive) is an earlier, specific one: the walk
    // looks in this entry alone.
    entry_alone[0] = entry;
    kro_descriptor d = open_logical(entry_alone, sample_name, entry.os, entry.drivid, 0);
    if (d == nullptr)
        return nullptr;
    // The entry's own drive id; the lookup resolved an empty one to the
    // first alias's drive.
    if (char *own = strdup(entry.drivid)) {
        std::free(d->prod_id);
        d->prod_id = own;
    }
    ++*cursor;
    return d;
}

extern "C" void kro_first_supported(int *cursor) {
    if (cursor != nullptr)
        *cursor = 0;
}

extern "C" kro_descriptor kro_next_supported(int *cursor) {
    if (kro::check_pointer(cursor, "kro_next_supported", "cursor") < 0)
        return nullptr;
    return kro::table::next_supported(devtable, cursor);
}

extern "C" int kro_list_supported(FILE *out) {
    if (kro::check_pointer(out, "kro_list_supported", "stdio file handle") < 0)
        return -1;
    kro_descriptor d = nullptr; // closed also when the listing runs out of memory
    const int listed = kro::c_border("kro_list_supported", -1, [&] {
        Listing listing(out);
        int cursor = 0;
        kro_first_supported(&cursor);
        while ((d = kro_next_supported(&cursor)) != nullptr) {
            for (int density = kTopDensity; density >= 0; --density)
                if (const int bits = offered_modes(d, density))
                    listing.line(d, density, bits);
            kro_close(d);
            d = nullptr;
        }
        return 0;
    });
    if (d != nullptr) {
        kro::KeepOutcome outcome;
        kro_close(d);
    }
    return listed;
}
