// The supported-drive table checker: entries that give no descriptor,
// device files without exactly one default row, entries that an earlier
// entry hides from lookup, missing translation tables and name patterns
// with too many separators or conversions.
#include "table/check.h"

#include <cstring>

#include "kro/drive.h"
#include "kro/helpers.h"
#include "kro/table.h"
#include "table/walk.h"

namespace {

// clang-format off
constexpr const char *kStage0 = "Stage 0: whole table reachable check\n";
constexpr const char *kStage1 = "Stage 1: 'first' flag checks\n";
constexpr const char *kStage2 = "Stage 2: obscured entry checks\n";
constexpr const char *kStage3 = "Stage 3: format string, etc. checks\n";
constexpr const char *kPremature = "Premature end of table scan, slot %d of %d/%d\n";
constexpr const char *kDescriptorEntry = "entry for os '%s' basename '%s' prod_id '%s' controller '%s':\n";
constexpr const char *kExtraFirst      = "\t\t\t       extra 'first' flag in slot %d, name '%s'\n";
constexpr const char *kMissingFirst    = "\t\t      missing 'first' flag in slot %d, name '%s'\n";
constexpr const char *kObscures        = "obscures ";
constexpr const char *kTableEntry      = "os '%s' baseconv_out '%s' drivid '%s' controller '%s':\n";
constexpr const char *kPatternProblem  = "\t\t      too many %s in format slot %d, name '%s'\n";
// clang-format on

const char *text(const char *s) { return s != nullptr ? s : "(null)"; }

// A walk over the descriptors of the table's entries; each descriptor is
// closed when the walk moves on.
class Walk {
  public:
    explicit Walk(const kro_dev_entry *table) : table_(table) {}
    ~Walk() { release(); }
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

    // The next entry's descriptor, or null at the end of the walk.
    kro_descriptor next() {
        release();
        slot_ = cursor_;
        d_ = kro::table::next_supported(table_, &cursor_);
        return d_;
    }
    // The entry of the descriptor last returned; where the walk stopped
    // after it returned null.
    int slot() const { return slot_; }
    int cursor() const { return cursor_; }

  private:
    void release() {
        if (d_ != nullptr)
            kro_close(d_);
        d_ = nullptr;
    }
    const kro_dev_entry *table_;
    kro_descriptor d_ = nullptr;
    int cursor_ = 0;
    int slot_ = 0;
};

void describe(FILE *out, kro_descriptor d) {
    std::fprintf(out, kDescriptorEntry, text(d->os), text(d->basename), text(d->prod_id),
                 text(d->controller));
}

void describe(FILE *out, const kro_dev_entry &e) {
    std::fprintf(out, kTableEntry, text(e.os), text(e.baseconv_out), text(e.drivid),
                 text(e.controller));
}

bool begins_with(const char *s, const char *prefix) {
    return s != nullptr && prefix != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

bool same_text(const char *a, const char *b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

void reachable(FILE *out, const kro_dev_entry *table, int size_bytes) {
    std::fputs(kStage0, out);
    Walk walk(table);
    while (walk.next() != nullptr) {
    }
    const int entry_size = static_cast<int>(sizeof(kro_dev_entry));
    if (walk.cursor() < size_bytes / entry_size - 1)
        std::fprintf(out, kPremature, walk.cursor(), size_bytes, entry_size);
}

// Each device file needs exactly one row marked first, its earliest.
void first_flags(FILE *out, const kro_dev_entry *table) {
    std::fputs(kStage1, out);
    Walk walk(table);
    while (kro_descriptor d = walk.next()) {
        kro_devinfo *rows = d->devinfo;
        for (int i = 0; i < KRO_MAX_DEVS && rows[i].device_name != nullptr; ++i) {
            bool has_default = false;
            for (int j = 0; j < i; ++j) {
                if (!same_text(rows[j].device_name, rows[i].device_name) || rows[j].first != 1)
                    continue;
                if (!has_default) {
                    has_default = true;
                    continue;
                }
                describe(out, d);
                std::fprintf(out, kExtraFirst, j, rows[j].device_name);
                rows[j].first = 0; // reported once
            }
            if (!has_default && rows[i].first == 0) {
                describe(out, d);
                std::fprintf(out, kMissingFirst, i, rows[i].device_name);
                rows[i].first = 1;
            }
        }
    }
}

// Lookup takes the first entry that fits: an earlier entry for the same
// system, the same base name and a drive id that begins the later one's
// is found before it.
void obscured(FILE *out, const kro_dev_entry *table) {
    std::fputs(kStage2, out);
    Walk walk(table);
    while (kro_descriptor d = walk.next()) {
        Walk earlier(table);
        while (kro_descriptor e = earlier.next()) {
            if (earlier.slot() >= walk.slot())
                break;
            if (begins_with(e->os, d->os) && begins_with(d->prod_id, e->prod_id) &&
                same_text(d->basename, e->basename)) {
                describe(out, d);
                std::fputs(kObscures, out);
                describe(out, e);
            }
        }
    }
}

struct PatternCounts {
    int slashes = 0;
    int percents = 0;
    int texts = 0;   // "%s"
    int numbers = 0; // "%d"
};

// Every character is looked at, so the second '%' of "%%" counts again on
// its own.
PatternCounts count(const char *pattern) {
    PatternCounts c;
    for (const char *p = pattern; *p != '\0'; ++p) {
        if (*p == '/')
            ++c.slashes;
        if (*p != '%')
            continue;
        ++c.percents;
        if (p[1] == '%')
            --c.percents;
        if (p[1] == 's')
            ++c.texts;
        if (p[1] == 'd')
            ++c.numbers;
    }
    return c;
}

void patterns(FILE *out, const kro_dev_entry *table) {
    std::fputs(kStage3, out);
    for (int slot = 0; table[slot].os != nullptr; ++slot) {
        const kro_dev_entry &e = table[slot];
        if (e.errortrans == nullptr) {
            std::fputs("missing errortrans: ", out);
            describe(out, e);
        }
        if (e.densitytrans == nullptr) {
            std::fputs("missing densitytrans: ", out);
            describe(out, e);
        }
        for (int i = 0; i < KRO_MAX_DEVS && e.devs[i].device_name != nullptr; ++i) {
            const char *name = e.devs[i].device_name;
            const PatternCounts c = count(name);
            struct Limit {
                int count;
                int most;
                const char *what;
            };
            const Limit limits[] = {
                {c.slashes, 1, "'/' characters"},
                {c.percents, 2, "'%' characters"},
                {c.texts, 1, "'%s' specs"},
                {c.numbers, 2, "'%d' specs"},
            };
            for (const Limit &l : limits) {
                if (l.count <= l.most)
                    continue;
                std::fputs("entry for ", out);
                describe(out, e);
                std::fprintf(out, kPatternProblem, l.what, i, name);
            }
        }
    }
}

} // namespace

void kro::table::check_table(FILE *out, const kro_dev_entry *table, int size_bytes) {
    reachable(out, table, size_bytes);
    first_flags(out, table);
    obscured(out, table);
    patterns(out, table);
}

extern "C" void kro_check_table(FILE *out) {
    if (out != nullptr)
        kro::table::check_table(out, devtable, devtable_size);
}
