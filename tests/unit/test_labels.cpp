// Volume headers: the four formats byte for byte, their recognition, and
// the formatter's refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kro.h"

namespace {

// The block a header occupies, filled with a marker so that bytes the
// formatter leaves alone stay visible.
std::vector<char> marked(int size) {
    return std::vector<char>(static_cast<std::size_t>(size), '#');
}

// Copies the half-open range [from, to) of the block, so bytes(b, 0, 11) gives the eleven
// characters at indexes 0 to 10; both ends must lie inside b.
std::string bytes(const std::vector<char> &b, int from, int to) {
    return std::string(b.begin() + from, b.begin() + to);
}

// Tar and cpio expectations start from this and overwrite their fields, so every byte not named
// must be NUL.
std::string zeros(int n) { return std::string(static_cast<std::size_t>(n), '\0'); }

// What kro_guess_label reports for a block: the header type, and the name it found, or "?" when it
// set no name pointer.
struct Guess {
    int type;
    std::string name;
};

Guess guess(const char *data, int length) {
    // name starts null so that a call that finds no name turns into "?"; name_length is read only
    // when name was set.
    const char *name = nullptr;
    int name_length = -1;
    const int type = kro_guess_label(data, length, &name, &name_length);
    // The name is copied by its length, not up to a NUL, because it points into the data and need
    // not be terminated there, as the tar case with no terminator shows.
    return {type, name != nullptr ? std::string(name, static_cast<std::size_t>(name_length)) : "?"};
}

TEST(Labels, AnsiLabel) {
    auto b = marked(100);
    // The return is the number of bytes the header takes, 80 here, though the buffer holds 100.
    ASSERT_EQ(kro_format_label(b.data(), 100, "abc", 3, KRO_ANSI_HEADER), 80);
    EXPECT_EQ(bytes(b, 0, 80),
              "VOL1ABC" + std::string(17, ' ') + "kro" + std::string(52, ' ') + "4");
    EXPECT_EQ(b[80], '#'); // the rest of the block is the caller's

    // The name is cut to its six characters; the version is the last one.
    ASSERT_EQ(kro_format_label_version(b.data(), 80, "volume99", 8, KRO_ANSI_HEADER, '3'), 80);
    EXPECT_EQ(bytes(b, 0, 11), "VOL1VOLUME ");
    EXPECT_EQ(b[79], '3');
}

TEST(Labels, TextHeader) {
    auto b = marked(2100);
    // Only 2048 of the 2100 bytes are offered, and the call reports all 2048 as used even though
    // just the text and its terminator are written.
    ASSERT_EQ(kro_format_label(b.data(), 2048, "tape7", 5, KRO_TXL_HEADER), 2048);
    const std::string text = "tape7\nnever\ncpio\n16k\n";
    // One byte past the text is compared to check the NUL: the text is 21 characters, so 22 bytes
    // are compared.
    EXPECT_EQ(bytes(b, 0, static_cast<int>(text.size()) + 1), text + '\0');
    EXPECT_EQ(b[text.size() + 1], '#'); // the rest of the 2048 bytes is not written
}

TEST(Labels, TarHeader) {
    auto b = marked(10240);
    ASSERT_EQ(kro_format_label(b.data(), 10240, "vol9", 4, KRO_TAR_HEADER), 10240);
    // The expected image starts all zero, so every byte outside the listed fields, up to 10240,
    // must be NUL.
    std::string expected = zeros(10240);
    struct Field {
        int at;
        std::string text;
    };
    // Each text is written at its offset over the zeros; the spaces and leading zeros inside the
    // texts are part of the expected bytes.
    for (const Field &f : {Field{0, "vol9"}, Field{100, "000644 "}, Field{108, "003305 "},
                           Field{116, "00000000000 06075503544 014150"}, Field{154, " 0"},
                           Field{257, "ustar"}, Field{264, "00nobody"}, Field{297, "00other"}})
        expected.replace(static_cast<std::size_t>(f.at), f.text.size(), f.text);
    // Whole-block comparison: a marker byte left anywhere in the 10240 would fail it.
    EXPECT_EQ(std::string(b.begin(), b.end()), expected);
}

TEST(Labels, CpioHeader) {
    auto b = marked(512);
    ASSERT_EQ(kro_format_label(b.data(), 512, "vol9", 4, KRO_CPIO_HEADER), 512);
    const std::string header =
        "070701000086f6000081a4000006c5000011ad0000000130f68764000000000000001e"
        "0000000500000000000000000000000a00000000";
    const std::string trailer =
        "0007070100000000000000000000000000000000000000010000000000000000000000000000000000000000"
        "000000000000000b00000000TRAILER!!!";
    // The '\0' is appended as a char because a string literal would end at it.
    std::string expected = header + "vol9" + '\0' + trailer;
    // Padding makes the expected length exactly 512, so the comparison covers every byte of the
    // block.
    expected += zeros(512 - static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(b.begin(), b.end()), expected);
}

TEST(Labels, FormattedHeadersAreRecognisedWithTheirNames) {
    struct Case {
        int type;
        int size;
        std::string name;
        std::string found;
    };
    // Long names: the longest each header holds.
    const Case cases[] = {
        {KRO_ANSI_HEADER, 80, "ab12", "AB12"},
        {KRO_TXL_HEADER, 2048, "text volume", "text volume"},
        {KRO_TAR_HEADER, 10240, std::string(99, 't'), std::string(99, 't')},
        {KRO_CPIO_HEADER, 512, std::string(278, 'c'), std::string(278, 'c')},
    };
    for (const Case &c : cases) {
        // A zero-filled buffer of exactly the header's size; the guess reads back the n bytes that
        // formatting reported.
        std::vector<char> b(static_cast<std::size_t>(c.size));
        const int n = kro_format_label(b.data(), c.size, c.name.c_str(),
                                       static_cast<int>(c.name.size()), c.type);
        // On failure the message names the type through kro_label_type_names, indexed by the type
        // constant, and adds the last error text.
        ASSERT_EQ(n, c.size) << kro_label_type_names[c.type] << ": " << kro_get_error(nullptr);
        const Guess g = guess(b.data(), n);
        EXPECT_EQ(g.type, c.type) << kro_label_type_names[c.type];
        // ANSI comes back upper-cased, so "ab12" is found as "AB12"; the other three formats
        // return the name unchanged.
        EXPECT_EQ(g.name, c.found) << kro_label_type_names[c.type];
    }
}

TEST(Labels, Recognition) {
    const std::string vol1 = "VOL1" + std::string(76, ' ');
    std::string tar(600, 'x');
    // The NUL at index 4 ends the tar name "name"; the 'x' filler elsewhere has no terminator.
    tar.replace(0, 5, std::string("name\0", 5));
    // Only "usta" is placed at offset 257, and that is enough for the cases below to see a tar
    // header.
    tar.replace(257, 4, "usta");
    std::string text(1024, 'y');
    text.replace(0, 5, "four\n");
    std::string no_terminator(300, 'n');
    no_terminator.replace(257, 4, "usta"); // a name running to the end of the data
    struct Case {
        const char *what;
        std::string data;
        int length;
        int type;
        std::string name;
    };
    // Lengths can be shorter than the data, so a signature lying past the length must not count,
    // as the tar case at 260 and the text case at 1000 show.
    const Case cases[] = {
        {"79 bytes", vol1.substr(0, 79), 79, KRO_UNKNOWN_HEADER, ""},
        {"80 bytes VOL1", vol1, 80, KRO_ANSI_HEADER, ""},
        {"ANSI name of two", "VOL1ab    " + std::string(70, ' '), 80, KRO_ANSI_HEADER, "ab"},
        {"ANSI name of six", "VOL1abcdefXYZ" + std::string(67, ' '), 80, KRO_ANSI_HEADER, "abcdef"},
        {"cpio magic", "0707" + std::string(106, '0') + std::string("nm\0", 3) + "zz", 115,
         KRO_CPIO_HEADER, "nm"},
        {"cpio magic, short", "0707" + std::string(90, '0'), 94, KRO_CPIO_HEADER, ""},
        {"tar magic", tar, 600, KRO_TAR_HEADER, "name"},
        {"tar magic past the data", tar, 260, KRO_UNKNOWN_HEADER, ""},
        {"tar name to the end", no_terminator, 300, KRO_TAR_HEADER,
         std::string(257, 'n') + "usta" + std::string(39, 'n')},
        {"text of 1024", text, 1024, KRO_TXL_HEADER, "four"},
        {"text of 1000", text, 1000, KRO_UNKNOWN_HEADER, ""},
        {"text, newline past the data", std::string(1024, 'y') + "\n", 1024, KRO_UNKNOWN_HEADER,
         ""},
        {"file mark", "", 0, KRO_UNKNOWN_HEADER, ""},
    };
    for (const Case &c : cases) {
        const Guess g = guess(c.data.data(), c.length);
        EXPECT_EQ(g.type, c.type) << c.what;
        EXPECT_EQ(g.name, c.name) << c.what;
        // Failing to recognise a header is no error: kro_errno stays KRO_SUCCESS even for unknown
        // or empty input.
        EXPECT_EQ(kro_errno, KRO_SUCCESS) << c.what;
    }
}

TEST(Labels, RecognitionAfterAFailedRead) {
    const char block[4] = {};
    kro_eprintf("read failed");
    // A length of -1 after KRO_EBLANK gives a blank header, and the guess resets both the code and
    // the message to "Ok\n".
    kro_errno = KRO_EBLANK;
    EXPECT_EQ(guess(block, -1).type, KRO_BLANK_HEADER);
    EXPECT_EQ(kro_errno, KRO_SUCCESS);
    EXPECT_STREQ(kro_get_error(nullptr), "Ok\n");

    kro_eprintf("read failed");
    // With KRO_EIO instead, the guess returns -1 and leaves both the code and the earlier message
    // as they were.
    kro_errno = KRO_EIO;
    EXPECT_EQ(kro_guess_label(block, -1, nullptr, nullptr), -1);
    EXPECT_EQ(kro_errno, KRO_EIO);
    EXPECT_STREQ(kro_get_error(nullptr), "read failed");

    // A null buffer is refused with KRO_EFAULT even with a positive length; the name pointers may
    // be null too.
    EXPECT_EQ(kro_guess_label(nullptr, 80, nullptr, nullptr), -1);
    EXPECT_EQ(kro_errno, KRO_EFAULT);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_guess_label called with NULL label data buffer pointer\n");
}

TEST(Labels, FormattingRefusals) {
    std::vector<char> b(10240);
    const std::string long_name(512, 'n');
    struct Case {
        const char *what;
        int size;
        std::string name;
        int type;
        int code;
        const char *message;
    };
    // One byte short of the header size fails with KRO_EBLKSIZE, and the blank and out-of-range
    // types are unsupported; the general 511-character limit is reported without the function
    // prefix, while tar and cpio have their own lower limits of 99 and 278.
    const Case cases[] = {
        {"ANSI in 79 bytes", 79, "abc", KRO_ANSI_HEADER, KRO_EBLKSIZE,
         "kro_format_label: the buffer size of 79 is too small for the indicated header type."},
        {"tar in 10239 bytes", 10239, "abc", KRO_TAR_HEADER, KRO_EBLKSIZE,
         "kro_format_label: the buffer size of 10239 is too small for the indicated header type."},
        {"blank type", 10240, "abc", KRO_BLANK_HEADER, KRO_ENOTSUPPORTED,
         "kro_format_label: unsupported label type KRO_BLANK_HEADER\n"},
        {"type 7", 10240, "abc", KRO_MAX_HEADER, KRO_ENOTSUPPORTED,
         "kro_format_label: unsupported label type 7\n"},
        {"type -1", 10240, "abc", -1, KRO_ENOTSUPPORTED,
         "kro_format_label: unsupported label type -1\n"},
        {"512 characters", 10240, long_name, KRO_ANSI_HEADER, KRO_EFAULT,
         "volume label too long; maximum is 511"},
        {"tar name of 100", 10240, std::string(100, 't'), KRO_TAR_HEADER, KRO_EFAULT,
         "volume label too long for a KRO_TAR_HEADER; maximum is 99"},
        {"cpio name of 279", 512, std::string(279, 'c'), KRO_CPIO_HEADER, KRO_EFAULT,
         "volume label too long for a KRO_CPIO_HEADER; maximum is 278"},
    };
    for (const Case &c : cases) {
        // Refilling with '#' before each case lets the check on b[0] show that a refused call
        // wrote nothing.
        std::fill(b.begin(), b.end(), '#');
        EXPECT_EQ(kro_format_label(b.data(), c.size, c.name.c_str(),
                                   static_cast<int>(c.name.size()), c.type),
                  -1)
            << c.what;
        EXPECT_EQ(kro_errno, c.code) << c.what;
        EXPECT_STREQ(kro_get_error(nullptr), c.message) << c.what;
        EXPECT_EQ(b[0], '#') << c.what << ": nothing is written";
    }
    // A null buffer gets its own message, naming the buffer pointer.
    EXPECT_EQ(kro_format_label(nullptr, 80, "a", 1, KRO_ANSI_HEADER), -1);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_format_label called with NULL label buffer pointer\n");
}

TEST(Labels, UpperCase) {
    // Only ASCII lower-case letters change: the bytes 0xe4 and 0xff, punctuation, digits and the
    // space pass through as they were.
    char text[] = "abz-09_{}\xe4\xff AZ";
    kro_to_upper(text);
    EXPECT_STREQ(text, "ABZ-09_{}\xe4\xff AZ");
}

} // namespace
