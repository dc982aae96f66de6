#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include "kro.h"
#include "kro/lookup.h"
#include "kro/table.h"

namespace {

constexpr const char *linux_os = "Linux+6.1.0.#1 SMP";
constexpr int catch_all = 138;

struct FreeDeleter {
    void operator()(char *p) const { std::free(p); }
};
using owned_text = std::unique_ptr<char, FreeDeleter>;

TEST(Lookup, Matches) {
    struct Case {
        const char *s1;
        const char *s2;
        int expected;
    };
    const Case cases[] = {
        {"dlt", "DLT7", 1},     {"DLT4", "DLT7", 0},       {"", "DLT7", 1},
        {"DLT7", "", 1},        {"DLT7000", "DLT7", 1},    {"EXB-8500", "EXB-8505", 0},
        {linux_os, "Linux", 1}, {"SunOS+5.8", "Linux", 0}, {"", "", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kro_matches(c.s1, c.s2), c.expected) << c.s1 << " / " << c.s2;
}

TEST(Lookup, MatchesTracesAtLevelFour) {
    kro_debug = 4;
    ::testing::internal::CaptureStderr();
    kro_matches("dlt", "DLT4");
    kro_debug = 0;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Matching 'dlt' against 'DLT4'\nReturning 1\n");
}

TEST(Lookup, Unalias) {
    EXPECT_STREQ(kro_unalias("AIT-2"), "SDX-500C");
    EXPECT_STREQ(kro_unalias("ait1"), "SDX-300C");
    const char *real = "SDX-500C";
    EXPECT_EQ(kro_unalias(real), real);
    // The empty id matches the first alias.
    EXPECT_STREQ(kro_unalias(""), "SDX-300C");
}

TEST(Lookup, FindLastPart) {
    struct Case {
        const char *name;
        const char *part;
    };
    const Case cases[] = {
        {"/dev/nst0", "dev/nst0"}, {"/dev/rmt/tps0d4n", "rmt/tps0d4n"},
        {"/nst0", "/nst0"},        {"nst0", "nst0"},
        {"dev/nst0", "dev/nst0"},  {"", ""},
    };
    for (const Case &c : cases) {
        const char *part = kro_find_last_part(c.name);
        EXPECT_STREQ(part, c.part);
        EXPECT_GE(part, c.name); // always a pointer into the name
    }
}

TEST(Lookup, OsName) {
    EXPECT_STREQ(kro_make_os_name("Linux", "6.1.0", "#1 SMP"), "Linux+6.1.0.#1 SMP");
    const std::string huge(600, 'v');
    EXPECT_EQ(std::strlen(kro_make_os_name("Linux", "6.1.0", huge.c_str())), 511u);

    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    const std::string expected = std::string(u.sysname) + "+" + u.release + "." + u.version;
    EXPECT_EQ(std::string(kro_get_os()), expected.substr(0, 511));
}

TEST(Lookup, EntrySelection) {
    struct Case {
        const char *name;
        const char *os;
        const char *drivid;
        int entry;
        int first_value;
    };
    const Case cases[] = {
        // The first family's "DLT7" entry 2 does not parse /dev names.
        {"/dev/nst0", linux_os, "DLT7000", 17, 0},
        {"/dev/st3", linux_os, "dlt7", 17, 3},
        // EXB-8500 differs from "EXB-8505" at its fifth digit, so the first
        // "EXB-85" entry that parses the name takes it.
        {"/dev/nst0", linux_os, "EXB-8500", 22, 0},
        {"/dev/nst0", linux_os, "EXB-8505", 21, 0},
        {"/dev/rmt/tps0d4", linux_os, "ULT3580-TD1", 11, 0},
        {"/dev/rmt/tps0d4n", linux_os, "EXB-8500", 8, 0},
        // No /dev entry for SDX drives: the generic Linux entry.
        {"/dev/nst1", linux_os, "SDX-300C", 61, 1},
        // Drives of this decade, under their makers' different ids.
        {"/dev/nst2", linux_os, "ULTRIUM-HH7", 41, 2},
        {"/dev/st3", linux_os, "Ultrium 9-SCSI", 52, 3},
        {"/dev/nst0", linux_os, "ULT3580-TDA", 53, 0},
        {"/dev/nst1", linux_os, "Ultrium 10-SCSI", 55, 1},
        {"/dev/sg0", linux_os, "DLT7000", catch_all, -1},
        {"/nst0", linux_os, "", catch_all, -1},
        {"/dev/nst0", "Plan9", "DLT7000", catch_all, -1},
    };
    for (const Case &c : cases) {
        kro_scratch p1{}, p2{}, p3{};
        EXPECT_EQ(kro_findslot(c.name, c.os, c.drivid, &p1, &p2, &p3), c.entry)
            << c.name << " " << c.drivid;
        if (c.first_value >= 0)
            EXPECT_EQ(p1.n, c.first_value) << c.name;
        else
            EXPECT_STREQ(p1.s, kro_find_last_part(c.name)) << c.name;
    }
}

TEST(Lookup, EntrySelectionTraces) {
    kro_scratch p1{}, p2{}, p3{};
    kro_debug = 3;
    ::testing::internal::CaptureStderr();
    kro_findslot("/dev/sg0", linux_os, "DLT7000", &p1, &p2, &p3);
    kro_debug = 0;
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.rfind("looking at 'dev/sg0' part of name\n", 0), 0u) << out;
    EXPECT_NE(out.find("format missed... got 0, not 1\n"), std::string::npos);
    EXPECT_NE(out.find("format Matches (\"%s\" against dev/sg0)!\n"), std::string::npos);
    EXPECT_EQ(out.find("Matching"), std::string::npos); // level 4 only
}

TEST(Lookup, CanonicalBaseName) {
    struct Case {
        const char *name;
        const char *canonical;
    };
    const Case cases[] = {
        {"/dev/st0", "/dev/nst0"},
        {"/dev/nst0", "/dev/nst0"},
        {"/dev/st12", "/dev/nst12"},
        {"/dev/st131071", "/dev/nst131071"},
        {"/dev/rmt/tps0d4", "/dev/rmt/tps0d4n"},
        {"/dev/rmt/tps2d11n", "/dev/rmt/tps2d11n"},
        {"/chroot/dev/st1", "/chroot/dev/nst1"},
        {"/dev/sg0", "/dev/sg0"},
        {"/nst0", "/nst0"},
    };
    for (const Case &c : cases) {
        owned_text got(kro_strip_to_basename(c.name, linux_os));
        ASSERT_NE(got, nullptr) << c.name;
        EXPECT_STREQ(got.get(), c.canonical);
    }
}

// A name is a drive's only when one of its device files is named exactly
// so, as the kernel names its nodes: the drive number's scan stops at the
// first non-digit, which must not make /dev/nst1x drive 1; it reads a sign,
// leading zeros and numbers past an int, and the letters before the t any
// number of times, which must not make /dev/nst+1, /dev/nnst1 or
// /dev/nst4294967297 drive 1 either. Nor does the catch-all entry take
// such a name.
TEST(Lookup, NamesTheKernelDoesNotGiveAreRefused) {
    const char *const junk[] = {
        "/dev/nst1x",         "/dev/st1.bak",       "/dev/nst1 ",         "/dev/nst1:",
        "/dev/rmt/tps0d4nx",  "/dev/rmt/tps0d4q",   "/dev/nnst1",         "/dev/sst1",
        "/dev/nsst1",         "/dev/nst+1",         "/dev/st-1",          "/dev/nst00",
        "/dev/nst01",         "/dev/nst4294967296", "/dev/nst4294967297", "/dev/nst2147483648",
        "/dev/nst131072",     "/dev/rmt/tps-1d4n",  "/dev/rmt/tps0d04n",
    };
    for (const char *name : junk) {
        EXPECT_EQ(kro_strip_to_basename(name, linux_os), nullptr) << name;
        kro_scratch p1{}, p2{}, p3{};
        EXPECT_EQ(kro_findslot(name, linux_os, "DLT7000", &p1, &p2, &p3), -1) << name;
    }
}

// Every device file an entry names, with its mode letters, and that the
// entry's own format reads, is still accepted on the entry's system.
TEST(Lookup, EveryDeviceFileOfTheTableIsAccepted) {
    for (int i = 0; devtable[i].os != nullptr; ++i) {
        const kro_dev_entry &e = devtable[i];
        for (int r = 0; r < KRO_MAX_DEVS && e.devs[r].device_name != nullptr; ++r) {
            const char *format = e.devs[r].device_name;
            char part[KRO_NAME_BUF_SIZE];
            if (format[0] != '\0' && format[1] == 's')
                std::snprintf(part, sizeof part, format, "devices", 3, 4);
            else
                std::snprintf(part, sizeof part, format, 3, 4, 5);
            kro_scratch p1{}, p2{}, p3{};
            if (std::sscanf(part, e.baseconv_in, &p1, &p2, &p3) != e.nconv)
                continue; // a pass-through device, not a base name
            const std::string name = std::string("/") + part;
            kro_scratch q1{}, q2{}, q3{};
            EXPECT_GE(kro_findslot(name.c_str(), e.os, e.drivid, &q1, &q2, &q3), 0)
                << "entry " << i << " row " << r << ": " << name;
            owned_text canonical(kro_strip_to_basename(name.c_str(), e.os));
            EXPECT_NE(canonical, nullptr) << "entry " << i << " row " << r << ": " << name;
        }
    }
}

TEST(Lookup, OverlongNamesAreRefused) {
    // 511 characters still fit the 512-byte buffers.
    const std::string longest = "/" + std::string(510, 'a');
    owned_text kept(kro_strip_to_basename(longest.c_str(), linux_os));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(std::string(kept.get()), longest);

    const std::string too_long = "/" + std::string(511, 'a');
    EXPECT_EQ(kro_strip_to_basename(too_long.c_str(), linux_os), nullptr);
    EXPECT_EQ(kro_strip_to_basename(("/dev/" + std::string(600, 'x')).c_str(), linux_os), nullptr);

    kro_scratch p1{}, p2{}, p3{};
    EXPECT_EQ(kro_findslot(too_long.c_str(), linux_os, "", &p1, &p2, &p3), -1);
}

TEST(Lookup, UnparsableNamesGiveNull) {
    EXPECT_EQ(kro_strip_to_basename("", linux_os), nullptr);
    EXPECT_EQ(kro_strip_to_basename(nullptr, linux_os), nullptr);
}

} // namespace
