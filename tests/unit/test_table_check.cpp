// The supported-drive table checker, on the built-in table and on small
// doctored tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kro.h"
#include "stream_capture.h"
#include "table/check.h"

namespace {

// Headings check_table prints before each stage, in this order and even when a stage finds
// nothing, so a clean table reports exactly the four headings joined.
const std::string kHeadings[] = {
    "Stage 0: whole table reachable check\n",
    "Stage 1: 'first' flag checks\n",
    "Stage 2: obscured entry checks\n",
    "Stage 3: format string, etc. checks\n",
};

// The report with each stage's findings after its heading.
std::string report(const std::string &stage0, const std::string &stage1, const std::string &stage2,
                   const std::string &stage3) {
    return kHeadings[0] + stage0 + kHeadings[1] + stage1 + kHeadings[2] + stage2 + kHeadings[3] +
           stage3;
}

using kro::testing::printed;

// Fills a kro_devinfo by position: the name first, hwdens fourth, the first flag narrowed to
// int16_t eighth and 32768 last, with zero in every other field.
kro_devinfo row(const char *name, int first, int16_t hwdens = 0) {
    return {const_cast<char *>(name), 0, 0, hwdens, 0, 0, 0, static_cast<int16_t>(first), 32768};
}

// A Linux entry for /dev/nstN names; the pattern and rows can be changed.
kro_dev_entry entry(const char *drivid, std::vector<kro_devinfo> rows,
                    const char *baseconv_in = "dev/%*[ns]t%d",
                    const char *baseconv_out = "dev/nst%d") {
    // Value-initialized, so every field not set below is zero, including the devs slots past the
    // copied rows.
    kro_dev_entry e{};
    e.os = "Linux";
    e.drivid = drivid;
    e.controller = "SCSI";
    e.errortrans = kro_trans_table_Linux;
    e.densitytrans = DLT_density_trans;
    e.baseconv_in = baseconv_in;
    e.baseconv_out = baseconv_out;
    e.nconv = 1;
    e.drividcmd = "";
    for (std::size_t i = 0; i < rows.size(); ++i)
        e.devs[i] = rows[i];
    return e;
}

// Passes all four stages: 'dev/nst%d' appears twice with only its first row flagged, and the other
// two names appear once, flagged.
std::vector<kro_devinfo> good_rows() {
    return {row("dev/nst%d", 1), row("dev/sg%d", 1), row("dev/nst%d", 0, 0x85), row("dev/st%d", 1)};
}

// Appends a zero-filled entry as the terminator and passes the size in bytes with it counted, so
// three entries give 4 * sizeof(kro_dev_entry), the total the stage 0 message quotes.
std::string check(std::vector<kro_dev_entry> table) {
    table.push_back(kro_dev_entry{});
    return printed([&](FILE *f) {
        kro::table::check_table(f, table.data(),
                                static_cast<int>(table.size() * sizeof(kro_dev_entry)));
    });
}

// The built-in table, checked through kro_check_table, must raise no finding in any stage.
TEST(TableCheck, TheBuiltInTableIsClean) {
    EXPECT_EQ(printed([](FILE *f) { kro_check_table(f); }), report("", "", "", ""));
}

TEST(TableCheck, DoctoredTables) {
    // Stage 1 and 2 findings name an entry by its expanded basename 'dev/nst0' and prod_id; stage
    // 3 findings name it by baseconv_out and drivid.
    const std::string dlt7 = "entry for os 'Linux' basename 'dev/nst0' prod_id 'DLT7' "
                             "controller 'SCSI':\n";
    const std::string dlt7_pattern = "os 'Linux' baseconv_out 'dev/nst%d' drivid 'DLT7' "
                                     "controller 'SCSI':\n";
    // Both translation pointers null give two stage 3 lines, one per missing table.
    kro_dev_entry no_translations = entry("DLT7", good_rows());
    no_translations.errortrans = nullptr;
    no_translations.densitytrans = nullptr;

    struct Case {
        const char *what;
        std::vector<kro_dev_entry> table;
        std::string expected;
    };
    // Order matters in the obscuring check: 'DLT' before 'DLT7' is reported in stage 2, and the
    // reverse order is not. In the patterns case, slots 1 and 5 pass while slot 3 draws two
    // findings, one for '%' characters and one for '%d' specs. The 'rmt/tps%d' entry stops stage 0
    // at slot 1, and the later stages then print only their headings.
    const Case cases[] = {
        {"clean", {entry("DLT7", good_rows()), entry("", good_rows())}, report("", "", "", "")},
        {"two rows of a name, neither first",
         {entry("DLT7", {row("dev/nst%d", 0), row("dev/nst%d", 0), row("dev/st%d", 1)})},
         report("", dlt7 + "\t\t      missing 'first' flag in slot 0, name 'dev/nst0'\n", "", "")},
        {"three rows of a name, all first",
         {entry("DLT7", {row("dev/nst%d", 1), row("dev/nst%d", 1), row("dev/nst%d", 1)})},
         report("", dlt7 + "\t\t\t       extra 'first' flag in slot 1, name 'dev/nst0'\n", "", "")},
        {"a shorter drive id first",
         {entry("DLT", good_rows()), entry("DLT7", good_rows())},
         report("", "",
                dlt7 + "obscures entry for os 'Linux' basename 'dev/nst0' prod_id 'DLT' "
                       "controller 'SCSI':\n",
                "")},
        {"a longer drive id first",
         {entry("DLT7", good_rows()), entry("DLT", good_rows())},
         report("", "", "", "")},
        {"missing translations",
         {no_translations},
         report("", "", "",
                "missing errortrans: " + dlt7_pattern + "missing densitytrans: " + dlt7_pattern)},
        {"patterns",
         {entry("DLT7", {row("dev/nst%d", 1), row("rmt/tps%dd%dn", 1), row("a/b/c%d", 1),
                         row("x%d%d%d", 1), row("x%s%s", 1), row("%%%d", 1)})},
         report("", "", "",
                "entry for " + dlt7_pattern +
                    "\t\t      too many '/' characters in format slot 2, name 'a/b/c%d'\n" +
                    "entry for " + dlt7_pattern +
                    "\t\t      too many '%' characters in format slot 3, name 'x%d%d%d'\n" +
                    "entry for " + dlt7_pattern +
                    "\t\t      too many '%d' specs in format slot 3, name 'x%d%d%d'\n" +
                    "entry for " + dlt7_pattern +
                    "\t\t      too many '%s' specs in format slot 4, name 'x%s%s'\n")},
        {"an entry that gives no descriptor",
         {entry("DLT7", good_rows()), entry("DLT4", good_rows(), "rmt/tps%d", "dev/nst%d"),
          entry("", good_rows())},
         report("Premature end of table scan, slot 1 of " +
                    std::to_string(4 * sizeof(kro_dev_entry)) + "/" +
                    std::to_string(sizeof(kro_dev_entry)) + "\n",
                "", "", "")},
    };
    // Each case is checked as its own table, and c.what names the one that fails.
    for (const Case &c : cases)
        EXPECT_EQ(check(c.table), c.expected) << c.what;
}

} // namespace
