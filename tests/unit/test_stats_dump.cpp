// Statistics text dump: writer and reader agree, and the reader refuses
// malformed text without overrunning anything.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "kro.h"
#include "stats/record.h"
#include "vdrive_fixture.h"

namespace {

using kro::testing::Stats;
// Every record in these tests comes from kro_alloc_stat and is held by a Stats owner for the
// length of the test.
Stats make_stat() { return Stats(kro_alloc_stat()); }

using File = std::unique_ptr<FILE, kro::testing::FreeWith<::fclose>>;

// A read stream over a copy of text.
struct TextStream {
    // text is declared before file, so file is destroyed first and the stream is closed before the
    // buffer it reads from goes away.
    std::string text;
    File file;
    explicit TextStream(std::string t) : text(std::move(t)) {
        // fmemopen reads text's own buffer rather than a copy, so text must not be changed or
        // reallocated while file is open.
        file.reset(fmemopen(text.data(), text.size(), "r"));
    }
    FILE *get() const { return file.get(); }
    // Returns everything the reader left unread, which is how the tests check exactly where
    // kro_undump_stats stopped.
    std::string rest() const {
        std::string out;
        // c is an int so that EOF stays distinct from a 0xFF byte.
        for (int c; (c = std::getc(file.get())) != EOF;)
            out.push_back(static_cast<char>(c));
        return out;
    }
};

// Writes a record through kro_dump_stats into memory and returns the text, letting tests compare a
// dump as a plain string.
std::string dump(kro_stat_buf b) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    EXPECT_EQ(kro_dump_stats(b, f), 0);
    // open_memstream only updates buf and len on flush or close, so the stream is closed before
    // they are read.
    std::fclose(f);
    std::string out(buf, len);
    // open_memstream allocates buf with malloc, so it is released with free once copied.
    std::free(buf);
    return out;
}

// A record with junk in every slot, to see what the reader clears.
Stats junk_record() {
    // Every slot is set to "junk", so any slot still holding it after a read was left alone by the
    // reader, and any nullptr was cleared.
    Stats b = make_stat();
    for (int n = 0; n < KRO_NUM_STATS; ++n)
        set_stat(b.get(), n, "junk", nullptr);
    return b;
}

TEST(StatsDump, EmptyRecordIsOnlyTheClosingLine) {
    Stats b = make_stat();
    EXPECT_EQ(dump(b.get()), "- is -\n");

    Stats r = junk_record();
    TextStream in("- is -\n0\nOk\n");
    // The reader clears slots the text does not name: all junk becomes absent, and it stops right
    // after the closing line.
    EXPECT_EQ(kro_undump_stats(r.get(), in.get()), 0);
    for (int n = 0; n < KRO_NUM_STATS; ++n)
        EXPECT_EQ(r->value[n], nullptr) << n;
    EXPECT_EQ(in.rest(), "0\nOk\n");
}

TEST(StatsDump, RoundTripKeepsEveryValueExactly) {
    Stats b = make_stat();
    const char *samples[] = {"EXABYTE",
                             "",
                             "  leading",
                             "trailing  ",
                             "12345678901",
                             "-3",
                             "Exabyte_Extended_Sense",
                             " ",
                             "a is b"};
    int k = 0;
    for (int n = 0; n < KRO_NUM_STATS; ++n)
        if (n % 5 != 4) // leave some absent
            set_stat(b.get(), n, samples[k++ % std::size(samples)], nullptr);

    std::string text = dump(b.get());
    // A single space follows "is", so a value's own leading blanks survive: "  leading" is written
    // as "is   leading".
    EXPECT_NE(text.find("KRO_FIRMWARE is   leading\n"), std::string::npos);
    // An empty value still produces "is " followed by the newline.
    EXPECT_NE(text.find("KRO_PRODUCT_ID is \n"), std::string::npos);

    Stats r = junk_record();
    // The trailing "18" and message stand for whatever follows a dump in the stream; the reader
    // must leave them unread.
    TextStream in(text + "18\nkro_wait: next\n");
    ASSERT_EQ(kro_undump_stats(r.get(), in.get()), 0) << kro_get_error(nullptr);
    for (int n = 0; n < KRO_NUM_STATS; ++n) {
        // Absent slots must come back absent rather than keeping junk; present ones must match
        // byte for byte, blanks and "is" included.
        if (b->value[n] == nullptr)
            EXPECT_EQ(r->value[n], nullptr) << n;
        else
            EXPECT_STREQ(r->value[n], b->value[n]) << n;
    }
    EXPECT_EQ(in.rest(), "18\nkro_wait: next\n");
}

TEST(StatsDump, OlderDumpReadsBack) {
    File f(std::fopen(KRO_SOURCE_DIR "/tests/unit/fixtures/stats_dump_older.txt", "r"));
    ASSERT_NE(f, nullptr);
    Stats r = make_stat();
    ASSERT_EQ(kro_undump_stats(r.get(), f.get()), 0) << kro_get_error(nullptr);
    EXPECT_STREQ(r->value[KRO_PRODUCT_ID], "EXB-8505SMBANSH2");
    EXPECT_STREQ(r->value[KRO_SERIAL_NUM], "");
    EXPECT_STREQ(r->value[KRO_WRITE_ERRORS], "12");
    EXPECT_STREQ(r->value[KRO_MOTION_HRS], "17");
    EXPECT_STREQ(r->value[KRO_CUR_PART], "0");
    EXPECT_EQ(r->value[KRO_CLEANING_BIT], nullptr);
    EXPECT_EQ(r->value[KRO_MAX_STAT], nullptr);
    // The stream continues with a result code after the dump, and reading it shows the reader
    // consumed exactly through the closing line.
    int code = -1;
    ASSERT_EQ(std::fscanf(f.get(), "%d", &code), 1);
    EXPECT_EQ(code, 0);
}

TEST(StatsDump, LinesOutOfOrderEndTheMatchingButNotTheDump) {
    Stats r = junk_record();
    TextStream in("KRO_FIRMWARE is 1\n"
                  "KRO_BOT is 1\n"
                  "KRO_READ_COUNT is 7\n" // before KRO_BOT: out of order
                  "KRO_TNP is 1\n"
                  "KRO_NO_SUCH_THING is 4\n"
                  "- is -\n"
                  "0\n");
    // Unknown names are skipped, and once a line names a statistic that comes before the current
    // one, no later line is matched, yet reading still runs to "- is -".
    EXPECT_EQ(kro_undump_stats(r.get(), in.get()), 0);
    EXPECT_STREQ(r->value[KRO_FIRMWARE], "1");
    EXPECT_STREQ(r->value[KRO_BOT], "1");
    EXPECT_EQ(r->value[KRO_READ_COUNT], nullptr);
    EXPECT_EQ(r->value[KRO_TNP], nullptr);
    EXPECT_EQ(in.rest(), "0\n");
}

TEST(StatsDump, MalformedTextIsRefusedCleanly) {
    // 600 characters is longer than any line the reader accepts, while the 511 case below shows
    // that a 511-character value fits.
    const std::string long_value(600, 'v');
    const std::string long_name(600, 'N');
    const struct {
        const char *what;
        std::string text;
        int result, code;
        const char *firmware; // expected KRO_FIRMWARE afterwards
        std::string rest;     // left in the stream
    } cases[] = {
        {"truncated", "KRO_FIRMWARE is 1\nKRO_BOT is", -1, KRO_EIO, "1", ""},
        {"empty stream", "", -1, KRO_EIO, nullptr, ""},
        {"report instead of a dump", "9\nmessage\n", -1, KRO_EIO, nullptr, "9\nmessage\n"},
        {"helper could not open the drive", "-1\n8\nmsg\n", -1, KRO_EIO, nullptr, "-1\n8\nmsg\n"},
        {"dump cut short by the report", "KRO_FIRMWARE is 1\n0\nOk\n", -1, KRO_EIO, "1", "0\nOk\n"},
        {"overlong value", "KRO_FIRMWARE is 1\nKRO_BOT is " + long_value + "\n- is -\n0\n", -1,
         KRO_ENOSPC, "1", "0\n"},
        {"overlong name", long_name + " is 1\n- is -\n0\n", -1, KRO_ENOSPC, nullptr, "0\n"},
        {"overlong line without newline", "KRO_FIRMWARE is " + long_value + long_value, -1,
         KRO_ENOSPC, nullptr, ""},
        {"line without is", "KRO_FIRMWARE 1\nKRO_BOT is 1\n- is -\n", 0, KRO_SUCCESS, nullptr, ""},
        {"name glued to is", "KRO_FIRMWARE isx\n- is -\n", 0, KRO_SUCCESS, nullptr, ""},
        {"value at the 511 limit", "KRO_FIRMWARE is " + std::string(511, 'w') + "\n- is -\n", 0,
         KRO_SUCCESS, nullptr, ""},
        {"blank lines and CRLF", "\r\nKRO_FIRMWARE is 2\r\n\n- is -\r\n", 0, KRO_SUCCESS, "2", ""},
    };
    // Each case starts from a junk record, so the firmware checks also show which slots were
    // cleared before an error.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Stats r = junk_record();
        TextStream in(c.text);
        EXPECT_EQ(kro_undump_stats(r.get(), in.get()), c.result);
        EXPECT_EQ(kro_errno, c.code) << kro_get_error(nullptr);
        // The 511 case is singled out by name because its expected value is built as a
        // std::string, which the const char * firmware field cannot hold.
        if (c.firmware)
            EXPECT_STREQ(r->value[KRO_FIRMWARE], c.firmware);
        else if (std::string(c.what) == "value at the 511 limit")
            EXPECT_EQ(std::string(r->value[KRO_FIRMWARE]), std::string(511, 'w'));
        else
            EXPECT_EQ(r->value[KRO_FIRMWARE], nullptr);
        // KRO_BOT is expected absent in every case, including where its line follows a line the
        // reader refused.
        EXPECT_EQ(r->value[KRO_BOT], nullptr);
        // A report in place of a dump is left fully unread, while a dump cut short by a report
        // leaves only the report.
        EXPECT_EQ(in.rest(), c.rest);
    }
}

TEST(StatsDump, ValuesStayOnTheirLine) {
    Stats b = make_stat();
    set_stat(b.get(), KRO_PRODUCT_ID, "X\n- is -\n0\nOk", nullptr);
    // Newlines in a value are written as spaces, so a value cannot end the dump early or pose as
    // the closing line.
    EXPECT_EQ(dump(b.get()), "KRO_PRODUCT_ID is X - is - 0 Ok\n- is -\n");
}

TEST(StatsDump, NullArgumentsAreRefused) {
    Stats b = make_stat();
    TextStream in("- is -\n");
    // Each null argument is refused with -1 and its own message, checked word for word.
    EXPECT_EQ(kro_dump_stats(nullptr, stdout), -1);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_dump_stats called with NULL statitics buffer pointer\n");
    EXPECT_EQ(kro_dump_stats(b.get(), nullptr), -1);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_dump_stats called with NULL stdio file handle\n");
    EXPECT_EQ(kro_undump_stats(b.get(), nullptr), -1);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_undump_stats called with NULL stdio file handle\n");
    EXPECT_EQ(kro_undump_stats(nullptr, in.get()), -1);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_undump_stats called with NULL statitics buffer pointer\n");
}

} // namespace
