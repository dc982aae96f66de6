// Shape and consistency of the supported-drive table and its name tables.
// These are the invariants a mistyped row breaks: counts, terminators, the
// `first` marks, density indexes, name patterns and entry order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "kro.h"

namespace {

// The entries of this decade's drives stand between the Linux /dev/nst
// entries and the Linux generic entries; every other entry keeps its order.
// `older(i)` is the place now of entry i of the table without them.
constexpr int kModernFirst = 28;
// Entries in the middle block of drives, placed right after the Linux /dev/nst entries; older()
// shifts every older index at or past kModernFirst by this count.
constexpr int kModernCount = 32;
// Worked numbers: older(27) is 27, older(28) is 60, older(106) is 138. Older entries below 28 keep
// their place.
constexpr int older(int i) { return i < kModernFirst ? i : i + kModernCount; }
// Entries 0 to 106 of the table without the middle block, the catch-all included.
constexpr int kOlderEntries = 107;
// 107 + 32 = 139 entries, so the terminator sits at index 139.
constexpr int kEntries = kOlderEntries + kModernCount;
// older(30) is 62, so indexes 0 to 61 are the Linux entries: the two naming families, the middle
// block and the two generic entries.
constexpr int kLinuxEntries = older(30);
// older(106) is 138, the last entry before the terminator.
constexpr int kCatchAll = older(106);

// Counts the rows of an entry up to the first row with a null device name, stopping at
// KRO_MAX_DEVS so a row array with no terminator is not read past its end.
int row_count(const kro_dev_entry &e) {
    int n = 0;
    // The bound is checked first, so devs[KRO_MAX_DEVS] is never read.
    while (n < KRO_MAX_DEVS && e.devs[n].device_name != nullptr)
        ++n;
    return n;
}

// Counts occurrences of needle in s. The search resumes one character past each match, so
// overlapping matches count: count_of("%%", "%") is 2.
int count_of(const char *s, const char *needle) {
    int n = 0;
    for (const char *p = std::strstr(s, needle); p; p = std::strstr(p + 1, needle))
        ++n;
    return n;
}

// Counts the named slots of a density-name table up to its first null, at most KRO_DENSITY_SLOTS.
int named_slots(const char **table) {
    int n = 0;
    while (n < KRO_DENSITY_SLOTS && table[n] != nullptr)
        ++n;
    return n;
}

// Failure-message prefix naming the entry and row, e.g. "entry 17 row 0".
std::string where(int entry, int row) {
    return "entry " + std::to_string(entry) + " row " + std::to_string(row);
}

// The rmt/tps family is entries 0 to 16 plus its generic entry at older(28), which is 60; all
// other Linux entries parse /dev/nst-style names.
bool is_linux_rmt_family(int i) { return i <= 16 || i == older(28); }

} // namespace

TEST(Devtable, HoldsTheEntriesAndTheTerminator) {
    // devtable_size is in bytes and counts the terminating entry too: 140 entries for 139 real
    // ones.
    EXPECT_EQ(devtable_size, (kEntries + 1) * static_cast<int>(sizeof(kro_dev_entry)));
    for (int i = 0; i < kEntries; ++i)
        ASSERT_NE(devtable[i].os, nullptr) << "entry " << i;
    // A null os marks the terminator that table walks stop at.
    EXPECT_EQ(devtable[kEntries].os, nullptr);
}

TEST(Devtable, SystemsOccupyTheirRanges) {
    struct Range {
        int first, last;
        const char *os;
    };
    // Ranges are given in older-entry numbers and mapped through older(), so the Linux range 0 to
    // 29 also spans the middle block at 28 to 59. The catch-all's os is the empty string.
    const Range ranges[] = {
        {0, 29, "Linux"},  {30, 52, "SunOS+5"}, {53, 67, "OSF1"}, {68, 84, "AIX"},
        {85, 104, "IRIX"}, {105, 105, "WINNT"}, {106, 106, ""},
    };
    for (const auto &r : ranges)
        for (int i = older(r.first); i <= older(r.last); ++i)
            EXPECT_STREQ(devtable[i].os, r.os) << "entry " << i;
}

TEST(Devtable, RowCountsAndTerminators) {
    // Rows of the older entries 0 to 106; a dropped or doubled row shows here.
    const int rows[kOlderEntries] = {
        // Linux
        6,
        9,
        14,
        12,
        11,
        6,
        3,
        7,
        5,
        10,
        9,
        4,
        6,
        4,
        6,
        4,
        4,
        14,
        12,
        11,
        7,
        7,
        5,
        5,
        5,
        5,
        8,
        5,
        3,
        3,
        // SunOS
        26,
        26,
        23,
        23,
        23,
        26,
        33,
        26,
        26,
        25,
        41,
        24,
        24,
        24,
        24,
        24,
        45,
        24,
        26,
        42,
        26,
        27,
        19,
        // OSF1
        9,
        9,
        9,
        9,
        9,
        16,
        9,
        12,
        12,
        16,
        14,
        10,
        9,
        22,
        10,
        // AIX
        30,
        27,
        20,
        12,
        11,
        11,
        11,
        11,
        11,
        19,
        11,
        28,
        26,
        18,
        19,
        21,
        12,
        // IRIX
        27,
        27,
        27,
        27,
        27,
        45,
        27,
        27,
        22,
        19,
        19,
        33,
        42,
        44,
        67,
        15,
        19,
        9,
        6,
        14,
        // WINNT, any system
        5,
        1,
    };
    // Each expected count is checked at the entry's current place, after the middle block has
    // shifted it.
    for (int i = 0; i < kOlderEntries; ++i) {
        EXPECT_EQ(row_count(devtable[older(i)]), rows[i]) << "entry " << older(i);
        // Strictly below KRO_MAX_DEVS, so every entry keeps room for the null row that ends it.
        EXPECT_LT(rows[i], KRO_MAX_DEVS) << "entry " << older(i);
    }
    // The terminating entry has no rows either.
    EXPECT_EQ(row_count(devtable[kEntries]), 0);
}

// Every Linux entry carries its family's name parse, drive-id command and the generic-SCSI row in
// slot 1, which for the rmt family is sc/sc%dd%d and for the other is dev/sg%d.
TEST(Devtable, LinuxEntriesFollowTheirNamingFamily) {
    for (int i = 0; i < kLinuxEntries; ++i) {
        const kro_dev_entry &e = devtable[i];
        const bool rmt = is_linux_rmt_family(i);
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_STREQ(e.controller, "SCSI");
        EXPECT_EQ(e.errortrans, kro_trans_table_Linux);
        EXPECT_STREQ(e.baseconv_in, rmt ? "rmt/tps%dd%d" : "dev/%*[ns]t%d");
        EXPECT_STREQ(e.baseconv_out, rmt ? "rmt/tps%dd%dn" : "dev/nst%d");
        // The rmt pattern parses bus and target, two values; the other parses only the unit,
        // because %*[ns] assigns nothing.
        EXPECT_EQ(e.nconv, rmt ? 2 : 1);
        EXPECT_EQ(e.drividcmd, rmt ? LINUXrmtfind : LINUXfind);

        const kro_devinfo &pt = e.devs[1];
        EXPECT_STREQ(pt.device_name, rmt ? "sc/sc%dd%d" : "dev/sg%d");
        EXPECT_EQ(pt.density, -1);
        EXPECT_EQ(pt.mode, 0);
        EXPECT_EQ(pt.hwdens, -1);
        EXPECT_EQ(pt.passthru, 1);
        EXPECT_EQ(pt.rewind, 0);
        EXPECT_EQ(pt.first, 1);

        // Only the middle block allows 1048576-byte blocks; every other Linux row stays at 32768.
        const bool modern = i >= kModernFirst && i < kModernFirst + kModernCount;
        for (int r = 0; e.devs[r].device_name; ++r) {
            EXPECT_EQ(e.devs[r].fixed, 0) << where(i, r);
            EXPECT_EQ(e.devs[r].max_blocksize, modern ? 1048576 : 32768) << where(i, r);
            // Row 1 is the generic-SCSI row checked above, so it is left out of the tape-file
            // checks.
            if (r != 1) {
                EXPECT_EQ(e.devs[r].passthru, 0) << where(i, r);
                // Tape rows name the family's tape files only.
                const char *stem = rmt ? "rmt/tps%dd%d" : "dev/";
                EXPECT_EQ(std::strncmp(e.devs[r].device_name, stem, std::strlen(stem)), 0)
                    << where(i, r);
            }
        }
    }
    // The entries the second family lacks: those drives fall to its generic entry.
    for (const char *id : {"SDX-3", "SDX-5", "SDLT320", "Mammoth2", "EXB-89", "T10000C"})
        for (int i = 17; i < older(28); ++i)
            EXPECT_STRNE(devtable[i].drivid, id) << "entry " << i;
    // Entry 60 (rmt family) and entry 61 (/dev/nst family) carry an empty drive id, which prefixes
    // any id, so they take the drives no earlier entry names.
    EXPECT_STREQ(devtable[older(28)].drivid, "");
    EXPECT_STREQ(devtable[older(29)].drivid, "");
}

TEST(Devtable, EveryEntryHasItsTranslationTables) {
    for (int i = 0; i < kEntries; ++i) {
        const kro_dev_entry &e = devtable[i];
        // Linux entries 0 to 61 use the Linux table, older AIX entries 68 to 84, now 100 to 116,
        // the AIX table, and all the rest the shared table.
        int **expected = i < kLinuxEntries                    ? kro_trans_table_Linux
                         : (i >= older(68) && i <= older(84)) ? kro_trans_table_AIX
                                                              : kro_trans_table;
        EXPECT_EQ(e.errortrans, expected) << "entry " << i;
        EXPECT_NE(e.densitytrans, nullptr) << "entry " << i;
        EXPECT_NE(e.drividcmd, nullptr) << "entry " << i;
    }
}

// A row's first flag is 1 exactly when no earlier row of the same entry names the same device
// file; the check is per entry, so the set restarts each time.
TEST(Devtable, FirstMarksTheEarliestRowOfEachDeviceFile) {
    for (int i = 0; i < kEntries; ++i) {
        std::set<std::string> seen;
        for (int r = 0; devtable[i].devs[r].device_name; ++r) {
            const kro_devinfo &row = devtable[i].devs[r];
            const bool earliest = seen.insert(row.device_name).second;
            EXPECT_EQ(row.first, earliest ? 1 : 0) << where(i, r) << " " << row.device_name;
        }
    }
}

// Checks each row's numeric fields: rewind bits within the four known flags, a positive block
// size, passthrough rows without densities, and tape densities that index inside their name table.
TEST(Devtable, RowFieldsStayInTheirRanges) {
    // Densities a drive carries beyond its table's names: they print as
    // "unknown" but must still index inside the table.
    struct Unnamed {
        const char **table;
        int density;
    };
    const Unnamed unnamed[] = {
        {DLT_density_trans, 9},     // SDLT320 native format
        {STK_density_trans, 3},     // T9940B native format
        {Ultrium_density_trans, 1}, // rewinding and IRIX Ultrium rows
    };
    // True only for the density and table pairs listed above.
    auto known_unnamed = [&](const char **table, int density) {
        for (const auto &u : unnamed)
            if (u.table == table && u.density == density)
                return true;
        return false;
    };
    // Any rewind bit outside these four fails the check at the row.
    const int all_bits = KRO_DEV_REWIND | KRO_DEV_RETENSION | KRO_DEV_SWAB | KRO_DEV_READONLY;

    for (int i = 0; i < kEntries; ++i) {
        const kro_dev_entry &e = devtable[i];
        const int names = named_slots(e.densitytrans);
        // Row 0 is each entry's default file: a tape row, not rewinding, and the first of its
        // name.
        const kro_devinfo &def = e.devs[0];
        EXPECT_EQ(def.passthru, 0) << where(i, 0);
        EXPECT_EQ(def.rewind, 0) << where(i, 0);
        EXPECT_EQ(def.first, 1) << where(i, 0);

        int passthru_rows = 0;
        for (int r = 0; e.devs[r].device_name; ++r) {
            const kro_devinfo &row = e.devs[r];
            SCOPED_TRACE(where(i, r));
            EXPECT_EQ(row.rewind & ~all_bits, 0);
            EXPECT_GT(row.max_blocksize, 0);
            if (row.passthru) {
                ++passthru_rows;
                EXPECT_EQ(row.density, -1);
                EXPECT_EQ(row.hwdens, -1);
                EXPECT_EQ(row.rewind, 0);
                continue;
            }
            EXPECT_EQ(row.passthru, 0);
            EXPECT_TRUE(row.mode == 0 || row.mode == 1);
            EXPECT_TRUE(row.fixed == 0 || row.fixed == 1);
            EXPECT_GE(row.hwdens, 0);
            ASSERT_GE(row.density, 0);
            // Names sit one slot past their density (slot 0 is "unknown", for density -1), so
            // density d needs d + 1 inside the table.
            ASSERT_LT(row.density + 1, KRO_DENSITY_SLOTS);
            // Example: the DLT-named table has 10 named slots, 0 to 9, so density 9 reads slot 10,
            // a null, and must be one of the listed pairs.
            if (row.density + 1 >= names) {
                EXPECT_TRUE(known_unnamed(e.densitytrans, row.density))
                    << "density " << row.density;
            }
        }
        // An entry has no passthrough row or exactly one.
        EXPECT_LE(passthru_rows, 1) << "entry " << i;
    }
}

TEST(Devtable, DeviceNamePatternsFitWhatTheNameParseGives) {
    // A row pattern is printed with the values the entry's parse assigned:
    // a text first when the base pattern begins "%s", ints otherwise. A row
    // asking for more, or for a text where an int is, would misprint or crash.
    for (int i = 0; i < kEntries; ++i) {
        const kro_dev_entry &e = devtable[i];
        // A catch-all style entry whose output pattern starts with %s hands the row a text first;
        // any other entry hands only ints.
        const bool text_first = std::strncmp(e.baseconv_out, "%s", 2) == 0;
        for (int r = 0; e.devs[r].device_name; ++r) {
            const char *name = e.devs[r].device_name;
            SCOPED_TRACE(where(i, r) + " " + name);
            // At most one slash, matching a name built from the last two path components.
            EXPECT_LE(count_of(name, "/"), 1);
            EXPECT_LE(count_of(name, "%"), 2);
            EXPECT_EQ(count_of(name, "%%"), 0);
            const int texts = count_of(name, "%s");
            const int ints = count_of(name, "%d");
            // Every percent sign must open %s or %d, so no other conversion can consume an
            // argument of the wrong type.
            EXPECT_EQ(texts + ints, count_of(name, "%"));
            if (text_first) {
                EXPECT_EQ(std::strncmp(name, "%s", 2), 0);
                EXPECT_LE(texts, 1);
            } else {
                EXPECT_EQ(texts, 0);
            }
            // A row may use no more values than the parse assigns; nconv of 1 allows only one
            // placeholder.
            EXPECT_LE(texts + ints, e.nconv);
        }
    }
}

TEST(Devtable, NameParsesSendEachLinuxNameToItsFamily) {
    // The last two path components of a device name, scanned with each Linux
    // entry's pattern: the first entry to assign nconv values takes the name.
    struct Case {
        const char *name_part;
        bool rmt_family, st_family;
    };
    const Case cases[] = {
        {"dev/nst0", false, true},    {"dev/st12", false, true}, {"rmt/tps0d4n", true, false},
        {"rmt/tps1d15", true, false}, {"dev/sg0", false, false}, {"dev/nht0", false, false},
    };
    for (const auto &c : cases) {
        for (int i = 0; i < kLinuxEntries; ++i) {
            int a = 0, b = 0, x = 0;
            // sscanf returns how many values were assigned. "dev/sg0" fails the /dev/nst pattern:
            // %*[ns] eats "s", then the literal 't' meets 'g', giving 0.
            const int got = std::sscanf(c.name_part, devtable[i].baseconv_in, &a, &b, &x);
            // "rmt/tps1d15" parses to 2 even without the trailing n, so rewinding and
            // non-rewinding rmt names both reach the rmt family.
            const bool parses = got == devtable[i].nconv;
            EXPECT_EQ(parses, is_linux_rmt_family(i) ? c.rmt_family : c.st_family)
                << c.name_part << " against entry " << i;
        }
        // The catch-all takes any name whole.
        char text[64] = {};
        // The catch-all's %s reads the whole name into text, one assignment, equal to its nconv of
        // 1.
        EXPECT_EQ(std::sscanf(c.name_part, devtable[kCatchAll].baseconv_in, text),
                  devtable[kCatchAll].nconv);
    }
}

TEST(Devtable, SpecificDriveIdsStandBeforeTheirPrefixes) {
    // Lookup takes the first fitting entry, and a requested id fits an entry
    // whose id is a prefix of it. So among entries of one system that parse
    // the same names, none may be preceded by one whose id prefixes its own.
    for (int j = 0; j < kEntries; ++j) {
        for (int i = 0; i < j; ++i) {
            const kro_dev_entry &a = devtable[i], &b = devtable[j];
            // Entries are compared only when they match on system, name parse and controller,
            // since only then can one hide the other.
            if (std::strcmp(a.os, b.os) || std::strcmp(a.baseconv_in, b.baseconv_in) ||
                std::strcmp(a.controller, b.controller))
                continue;
            // Fails when a's id, compared case-insensitively over its own length, prefixes b's:
            // "EXB-85" placed before "EXB-8505" would take that drive first.
            EXPECT_NE(strncasecmp(a.drivid, b.drivid, std::strlen(a.drivid)), 0)
                << "entry " << i << " (" << a.drivid << ") hides entry " << j << " (" << b.drivid
                << ")";
        }
    }
}

TEST(Devtable, CatchAllEntry) {
    const kro_dev_entry &e = devtable[kCatchAll];
    EXPECT_STREQ(e.os, "");
    EXPECT_STREQ(e.drivid, "");
    EXPECT_STREQ(e.controller, "unknown");
    EXPECT_EQ(e.flags, 0x002);
    EXPECT_EQ(e.scsi_ops, 0);
    EXPECT_STREQ(e.baseconv_in, "%s");
    EXPECT_STREQ(e.baseconv_out, "%s");
    EXPECT_EQ(e.nconv, 1);
    EXPECT_STREQ(e.drividcmd, "echo");
    EXPECT_STREQ(e.devs[0].device_name, "%s");
    // The catch-all has a single row, "%s", which passes the name through unchanged.
    EXPECT_EQ(e.devs[1].device_name, nullptr);
}

TEST(Devtable, LinuxRowsNamedByUse) {
    // /dev/nst0 with drive id DLT7000 lands on entry 17: default /dev/nst0 at
    // the 35 GB density, hardware code 132.
    const kro_dev_entry &dlt7 = devtable[17];
    EXPECT_STREQ(dlt7.drivid, "DLT7");
    EXPECT_STREQ(dlt7.devs[0].device_name, "dev/nst%d");
    EXPECT_EQ(dlt7.devs[0].density, 6);
    EXPECT_EQ(dlt7.devs[0].hwdens, 132);
    // Density 6 reads its name from slot 7 of the entry's density-name table.
    EXPECT_STREQ(dlt7.densitytrans[dlt7.devs[0].density + 1], "35G 62500bpi 224trk");

    // ULT3580-TD1 through /dev/rmt/tps0d4: no rewinding file; rows 2 and 3
    // are marked read only.
    const kro_dev_entry &ult = devtable[11];
    EXPECT_STREQ(ult.drivid, "ULT3580-TD1");
    EXPECT_EQ(ult.scsi_ops, 0x400);
    EXPECT_STREQ(ult.devs[0].device_name, "rmt/tps%dd%dn");
    EXPECT_EQ(ult.devs[0].hwdens, 64);
    // Four rows: the default, the generic-SCSI row and two tape rows.
    EXPECT_EQ(row_count(ult), 4);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(ult.devs[r].rewind & KRO_DEV_REWIND, 0) << "row " << r;
    EXPECT_EQ(ult.devs[2].rewind, KRO_DEV_READONLY);
    EXPECT_EQ(ult.devs[3].rewind, KRO_DEV_READONLY);
    // The last read-only row uses mode 1, its entry's only row shown with that mode.
    EXPECT_EQ(ult.devs[3].mode, 1);

    // "EXB-8505" must be found before "EXB-85" in both Linux families.
    EXPECT_STREQ(devtable[7].drivid, "EXB-8505");
    EXPECT_STREQ(devtable[8].drivid, "EXB-85");
    EXPECT_STREQ(devtable[21].drivid, "EXB-8505");
    EXPECT_STREQ(devtable[22].drivid, "EXB-85");
}

TEST(Devtable, TodaysDrivesUnderEachProductId) {
    // What each density is called and the code the drive records it with.
    const std::map<std::string, int> codes = {
        {"LTO-3", 0x44},    {"LTO-4", 0x46},    {"LTO-5", 0x58},    {"LTO-6", 0x5A},
        {"LTO-7", 0x5C},    {"LTO-7 M8", 0x5D}, {"LTO-8", 0x5E},    {"LTO-9", 0x60},
        {"LTO-10", 0x62},   {"LTO-10 Premium", 0x63},
        {"3592 E07", 0x54}, {"3592 E08", 0x55}, {"3592 55F", 0x56}, {"3592 60F", 0x57},
    };
    struct Generation {
        std::vector<std::string> ids;
        const char **names;
        const char *own;
        int rows;
        std::set<std::string> writes; // its own density among them
        std::set<std::string> reads_only;
    };
    // Builds the five ids of one generation from the forms below; lto(5) gives "ULT3580-TD5",
    // "ULT3580-HH5", "ULTRIUM-TD5", "ULTRIUM-HH5" and "Ultrium 5-SCSI".
    auto lto = [](int g) {
        std::vector<std::string> ids;
        for (const char *form :
             {"ULT3580-TD%d", "ULT3580-HH%d", "ULTRIUM-TD%d", "ULTRIUM-HH%d", "Ultrium %d-SCSI"}) {
            char id[32];
            std::snprintf(id, sizeof id, form, g);
            ids.push_back(id);
        }
        return ids;
    };
    const Generation generations[] = {
        {lto(5), LTO_density_trans, "LTO-5", 8, {"LTO-5", "LTO-4"}, {"LTO-3"}},
        {lto(6), LTO_density_trans, "LTO-6", 8, {"LTO-6", "LTO-5"}, {"LTO-4"}},
        {lto(7), LTO_density_trans, "LTO-7", 8, {"LTO-7", "LTO-6"}, {"LTO-5"}},
        {lto(8), LTO_density_trans, "LTO-8", 9, {"LTO-8", "LTO-7 M8", "LTO-7"}, {}},
        {lto(9), LTO_density_trans, "LTO-9", 7, {"LTO-9", "LTO-8"}, {}},
        {{"ULT3580-TDA", "ULTRIUM-TDA", "Ultrium 10-SCSI"}, LTO_density_trans, "LTO-10", 7,
         {"LTO-10", "LTO-10 Premium"}, {}},
        {{"03592E07"}, Tape3592_density_trans, "3592 E07", 5, {"3592 E07"}, {}},
        {{"03592E08"}, Tape3592_density_trans, "3592 E08", 5, {"3592 E08"}, {}},
        {{"0359255F"}, Tape3592_density_trans, "3592 55F", 5, {"3592 55F"}, {}},
        {{"0359260F"}, Tape3592_density_trans, "3592 60F", 5, {"3592 60F"}, {}},
    };
    // Five generations of five ids, three ids for the next and four single ids make 32, one per
    // middle-block entry, checked at the end.
    int seen = 0;
    for (const Generation &g : generations) {
        for (const std::string &id : g.ids) {
            SCOPED_TRACE(id);
            kro_scratch p1{}, p2{}, p3{};
            // Looks the drive up as it would be for /dev/nst0 under a Linux system text; the
            // result is an index into devtable.
            const int slot =
                kro_findslot("/dev/nst0", "Linux+6.1.0.#1 SMP", id.c_str(), &p1, &p2, &p3);
            ASSERT_GE(slot, kModernFirst);
            ASSERT_LT(slot, kModernFirst + kModernCount);
            const kro_dev_entry &e = devtable[slot];
            EXPECT_EQ(e.drivid, id);
            EXPECT_EQ(e.densitytrans, g.names);
            EXPECT_EQ(e.scsi_ops, KRO_OP_STATUS);
            ASSERT_EQ(row_count(e), g.rows);
            ++seen;

            // Row 0: whatever the cartridge holds, compressed; the
            // rewinding file last, alike.
            const kro_devinfo &def = e.devs[0], &rewinding = e.devs[g.rows - 1];
            EXPECT_STREQ(g.names[def.density + 1], g.own);
            EXPECT_EQ(def.hwdens, 0);
            EXPECT_EQ(def.mode, 1);
            EXPECT_STREQ(rewinding.device_name, "dev/st%d");
            EXPECT_EQ(rewinding.density, def.density);
            EXPECT_EQ(rewinding.hwdens, 0);

            std::set<std::string> writes, reads_only;
            std::map<std::string, int> modes;
            // Walks only the density rows between the generic-SCSI row and the rewinding row.
            for (int r = 2; r < g.rows - 1; ++r) {
                const kro_devinfo &row = e.devs[r];
                const std::string name = g.names[row.density + 1];
                EXPECT_EQ(row.hwdens, codes.at(name)) << where(slot, r);
                // A read-only row adds its density to the read-only set; any other row must carry
                // no rewind flags and counts as writable.
                if (row.rewind == KRO_DEV_READONLY) {
                    reads_only.insert(name);
                } else {
                    EXPECT_EQ(row.rewind, 0) << where(slot, r);
                    writes.insert(name);
                    // Sets bit 0 for an uncompressed row and bit 1 for a compressed one; 3 means
                    // the density has both.
                    modes[name] |= 1 << row.mode;
                }
            }
            EXPECT_EQ(writes, g.writes);
            EXPECT_EQ(reads_only, g.reads_only);
            for (const auto &[name, both] : modes)
                EXPECT_EQ(both, 3) << name << ": uncompressed and compressed";
        }
    }
    EXPECT_EQ(seen, kModernCount);
}

TEST(Devtable, RewindingFilesAreMarked) {
    // Linux rewinding files are the ones without the non-rewinding 'n'.
    for (int i = 0; i < kLinuxEntries; ++i) {
        for (int r = 0; devtable[i].devs[r].device_name; ++r) {
            const kro_devinfo &row = devtable[i].devs[r];
            if (row.passthru)
                continue;
            const std::string name = row.device_name;
            // rmt rewinding names lack the trailing 'n'; in the other family only dev/st%d
            // rewinds, while dev/nst%d and dev/sg%d do not.
            const bool rewinding = is_linux_rmt_family(i) ? name.back() != 'n' : name == "dev/st%d";
            EXPECT_EQ((row.rewind & KRO_DEV_REWIND) != 0, rewinding) << where(i, r) << " " << name;
        }
    }
}

TEST(DensityNames, TablesAndSlots) {
    struct Case {
        const char **table;
        int names;
    };
    const Case cases[] = {
        {Generic_density_trans, 4}, {Exabyte_density_trans, 5},  {DLT_density_trans, 10},
        {AIT_density_trans, 3},     {Ultrium_density_trans, 2},  {STK_density_trans, 4},
        {LTO_density_trans, 13},    {Tape3592_density_trans, 8},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(c.table[0], "unknown");
        EXPECT_EQ(named_slots(c.table), c.names);
        // Every slot after the last name must be null so named_slots stops there.
        for (int s = c.names; s < KRO_DENSITY_SLOTS; ++s)
            EXPECT_EQ(c.table[s], nullptr);
    }
    EXPECT_STREQ(DLT_density_trans[9], "SDLT320 190000bpi 56trk");
    EXPECT_STREQ(Exabyte_density_trans[4], "Mammoth2");
    EXPECT_STREQ(kro_ascii_rewindflags[0], "rewind");
    EXPECT_STREQ(kro_ascii_rewindflags[3], "read only");
}

TEST(AliasTable, RowsInOrderThenTerminator) {
    const kro_id_alias expected[] = {
        {"AIT-1", "SDX-300C"}, {"AIT1", "SDX-300C"}, {"AIT-2", "SDX-500C"}, {"AIT2", "SDX-500C"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(kro_alias_table[i].alias, expected[i].alias);
        EXPECT_STREQ(kro_alias_table[i].real, expected[i].real);
    }
    // A row of two nulls ends the alias table.
    EXPECT_EQ(kro_alias_table[4].alias, nullptr);
    EXPECT_EQ(kro_alias_table[4].real, nullptr);
}

TEST(DriveIdCommands, CarryThePlaceholdersOfTheirNames) {
    // Bus and two-digit target for /dev/rmt/tpsBdT, the unit number for
    // /dev/nstN, positional controller and unit on IRIX.
    EXPECT_NE(std::strstr(LINUXrmtfind, "scsi%d"), nullptr);
    EXPECT_NE(std::strstr(LINUXrmtfind, "%02d"), nullptr);
    EXPECT_EQ(count_of(LINUXfind, "%d"), 1);
    EXPECT_NE(std::strstr(IRIXfind, "unit %2$d on SCSI controller %1$d:"), nullptr);
    EXPECT_NE(std::strstr(IRIXfindVME, "unit %2$d on VME-SCSI controller %1$d:"), nullptr);
    EXPECT_STREQ(Win32find_dev, "");
    // Each of these command texts contains "IFS=", a shell variable assignment.
    for (const char *cmd :
         {LINUXrmtfind, LINUXfind, SunOSfind_dev, OSF1find, AIXfind, IRIXfind, IRIXfindVME})
        EXPECT_NE(std::strstr(cmd, "IFS="), nullptr);
}

namespace {

// A SCSI device listing as the kernel prints it: a disk, then two tapes.
constexpr const char *kScsiListing =
    "Attached devices:\n"
    "Host: scsi0 Channel: 00 Id: 00 Lun: 00\n"
    "  Vendor: ATA      Model: Samsung SSD 860  Rev: 4B6Q\n"
    "  Type:   Direct-Access                    ANSI  SCSI revision: 05\n"
    "Host: scsi0 Channel: 00 Id: 04 Lun: 00\n"
    "  Vendor: QUANTUM  Model: DLT7000          Rev: 2560\n"
    "  Type:   Sequential-Access                ANSI  SCSI revision: 02\n"
    "Host: scsi1 Channel: 00 Id: 04 Lun: 00\n"
    "  Vendor: IBM      Model: ULT3580-TD1      Rev: 16E0\n"
    "  Type:   Sequential-Access                ANSI  SCSI revision: 03\n";

// Formats a drive-id text with the parsed numbers, points it at `listing`
// instead of the kernel's file and returns what the shell prints.
std::string run_drivid(const char *format, int a, int b, const std::string &listing) {
    // The format takes the parsed numbers; a format with a single %d reads only a, and b is
    // ignored.
    char text[4096];
    std::snprintf(text, sizeof text, format, a, b);
    std::string script = text;
    const std::string proc = "/proc/scsi/scsi";
    const auto at = script.find(proc);
    // A text that never names the kernel listing path returns a marker no case expects, so it
    // fails at once.
    if (at == std::string::npos)
        return "<no listing path>";
    // Only the first occurrence of the path is replaced.
    script.replace(at, proc.size(), listing);

    // The script is written next to the listing, so removing the temporary directory also removes
    // it.
    const std::string script_file = listing + ".sh";
    std::ofstream(script_file) << script;
    FILE *out = popen(("/bin/sh " + script_file).c_str(), "r");
    std::string result;
    char line[256];
    // A failed popen gives a null stream and an empty result.
    while (out && std::fgets(line, sizeof line, out))
        result += line;
    if (out)
        pclose(out);
    return result;
}

} // namespace

TEST(DriveIdCommands, LinuxTextsNameTheDriveOfADeviceFile) {
    // mkdtemp replaces the trailing XXXXXX in place, so the string's buffer is passed and then
    // holds the directory's real name.
    std::string dir = (std::filesystem::temp_directory_path() / "kro_drivid_XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string listing = dir + "/scsi";
    std::ofstream(listing) << kScsiListing;

    struct Case {
        const char *format;
        int a, b;
        const char *expected;
    };
    // The rmt text finds the drive by host and target; the /dev/nst text counts only the
    // sequential-access devices, so unit 0 is the first tape and the disk is skipped.
    const Case cases[] = {
        {LINUXrmtfind, 0, 4, "DLT7000\n"},     // /dev/rmt/tps0d4
        {LINUXrmtfind, 1, 4, "ULT3580-TD1\n"}, // /dev/rmt/tps1d4
        {LINUXrmtfind, 2, 4, ""},              // no such adapter
        {LINUXfind, 0, 0, "DLT7000\n"},        // /dev/nst0: the disk is not counted
        {LINUXfind, 1, 0, "ULT3580-TD1\n"},    // /dev/nst1
        {LINUXfind, 2, 0, ""},                 // only two tapes
    };
    for (const auto &c : cases)
        EXPECT_EQ(run_drivid(c.format, c.a, c.b, listing), c.expected)
            << (c.format == LINUXfind ? "LINUXfind " : "LINUXrmtfind ") << c.a << " " << c.b;
    // Removes the listing and every script written beside it.
    std::filesystem::remove_all(dir);
}
