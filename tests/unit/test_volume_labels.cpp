// Verifying and writing volume labels on virtual drives.
#include <string>
#include <vector>

#include "vdrive_fixture.h"

namespace {

using kro::testing::VDriveTest;

class VolumeLabelTest : public VDriveTest {
  protected:
    // Writes a label on the tape of a fresh drive.
    void label_tape(int type, const char *name) {
        // The label is written through a rewound descriptor, which does no file-mark verification.
        kro_descriptor d = rewound();
        ASSERT_GE(kro_write_vol_label(d, type, name), 0) << kro_get_error(nullptr);
        // Closed here, so forget keeps TearDown from closing it a second time.
        kro_close(d);
        forget(d);
    }

    // The first block of the tape.
    std::vector<uint8_t> first_block() const {
        std::vector<uint8_t> out;
        EXPECT_EQ(kro::vdrive::block_data(dir(), 0, 0, 0, out), "");
        return out;
    }
};

TEST_F(VolumeLabelTest, Verification) {
    enum Tape { blank, ansi_abc, tar_abc, protected_ansi_abc, empty_drive };
    struct Case {
        const char *what;
        Tape tape;
        int type;
        const char *expected_name;
        int protect;
        int code;
        const char *message;
    };
    // Names are upper-cased before comparing for ANSI but not for tar. In protect, 0 expects no
    // write protection, 1 expects it and 2 skips the check. KRO_DONTCHECK_HEADER skips the label
    // but still checks protection.
    const Case cases[] = {
        {"right volume, lower case", ansi_abc, KRO_ANSI_HEADER, "abc", 0, KRO_SUCCESS, "Ok\n"},
        {"same prefix, longer", ansi_abc, KRO_ANSI_HEADER, "abcd", 0, KRO_EWRONGVOL,
         "kro_verify_vol_label: expected vol 'ABCD', but got 'ABC'."},
        {"same prefix, shorter", ansi_abc, KRO_ANSI_HEADER, "ab", 0, KRO_EWRONGVOL,
         "kro_verify_vol_label: expected vol 'AB', but got 'ABC'."},
        {"wrong type", tar_abc, KRO_ANSI_HEADER, "abc", 0, KRO_EWRONGVOLTYP,
         "kro_verify_vol_label: expected KRO_ANSI_HEADER header, but got KRO_TAR_HEADER"},
        {"tar name is not upper-cased", tar_abc, KRO_TAR_HEADER, "ABC", 2, KRO_EWRONGVOL,
         "kro_verify_vol_label: expected vol 'ABC', but got 'abc'."},
        {"blank tape as blank", blank, KRO_BLANK_HEADER, "", 2, KRO_SUCCESS, "Ok\n"},
        {"blank tape as ANSI", blank, KRO_ANSI_HEADER, "abc", 2, KRO_EWRONGVOLTYP,
         "kro_verify_vol_label: expected KRO_ANSI_HEADER header, but got KRO_BLANK_HEADER"},
        {"empty drive", empty_drive, KRO_ANSI_HEADER, "abc", 2, KRO_ENOTAPE,
         "kro_verify_vol_label: the drive is empty"},
        {"protection expected, missing", ansi_abc, KRO_ANSI_HEADER, "abc", 1, KRO_ERWFS,
         "kro_verify_vol_label: missing expected write protection"},
        {"protection unexpected", protected_ansi_abc, KRO_ANSI_HEADER, "abc", 0, KRO_EROFS,
         "kro_verify_vol_label: unexpected write protection"},
        {"protection expected", protected_ansi_abc, KRO_ANSI_HEADER, "abc", 1, KRO_SUCCESS, "Ok\n"},
        {"protection not checked", protected_ansi_abc, KRO_ANSI_HEADER, "abc", 2, KRO_SUCCESS,
         "Ok\n"},
        {"label not checked", tar_abc, KRO_DONTCHECK_HEADER, "other", 0, KRO_SUCCESS, "Ok\n"},
        {"label not checked, protection is", protected_ansi_abc, KRO_DONTCHECK_HEADER, "", 0,
         KRO_EROFS, "kro_verify_vol_label: unexpected write protection"},
        {"type out of range", ansi_abc, KRO_MAX_HEADER, "abc", 0, KRO_ENOTSUPPORTED,
         "kro_verify_vol_label: unsupported type number 7"},
    };
    for (const Case &c : cases) {
        // Each case needs its own untouched tape.
        fresh_drive();
        if (c.tape == ansi_abc || c.tape == protected_ansi_abc)
            label_tape(KRO_ANSI_HEADER, "abc");
        if (c.tape == tar_abc)
            label_tape(KRO_TAR_HEADER, "abc");
        // Protection is set only after labeling, so label_tape can still write.
        if (c.tape == protected_ansi_abc)
            set("protect=1");
        if (c.tape == empty_drive)
            set("unload");
        // A read-write descriptor may not even open a protected tape.
        kro_descriptor d = open_drive("", c.tape == protected_ansi_abc ? 1 : 0);
        ASSERT_NE(d, nullptr) << c.what;
        // Copied into a modifiable buffer because the verification upper-cases the caller's name
        // in place.
        std::string expected = c.expected_name;
        const int r = kro_verify_vol_label(d, c.type, expected.data(), 0, c.protect);
        // Every failure returns -1, and the code and message tell the failures apart.
        EXPECT_EQ(r, c.code == KRO_SUCCESS ? 0 : -1) << c.what;
        EXPECT_EQ(kro_errno, c.code) << c.what;
        EXPECT_STREQ(kro_get_error(nullptr), c.message) << c.what;
    }
}

TEST_F(VolumeLabelTest, VerificationLeavesTheTapeAfterTheLabel) {
    label_tape(KRO_ANSI_HEADER, "abc");
    kro_descriptor d = open_drive();
    char expected[] = "abc";
    ASSERT_EQ(kro_verify_vol_label(d, KRO_ANSI_HEADER, expected, 0, 0), 0);
    EXPECT_STREQ(expected, "ABC"); // the caller's name, upper-cased in place
    // The head stands just past the label block.
    EXPECT_EQ(state().position, 1u);

    // Not looking at the label reads nothing.
    ASSERT_EQ(kro_verify_vol_label(d, KRO_DONTCHECK_HEADER, expected, 0, 2), 0);
    // The head moves from 1 back to 0.
    EXPECT_EQ(state().position, 0u);

    EXPECT_EQ(kro_verify_vol_label(nullptr, KRO_ANSI_HEADER, expected, 0, 0), -1);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_verify_vol_label called with NULL kro_descriptor\n");
    EXPECT_EQ(kro_verify_vol_label(d, KRO_ANSI_HEADER, nullptr, 0, 0), -1);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_verify_vol_label called with NULL volume label\n");
}

TEST_F(VolumeLabelTest, AnUnreadableFirstBlockIsNoBlankTape) {
    // The read-error setting makes the first block unreadable.
    label_tape(KRO_CPIO_HEADER, "abc");
    set("read-error=0,0");
    kro_descriptor d = open_drive();
    char expected[] = "abc";
    for (int type : {KRO_CPIO_HEADER, KRO_BLANK_HEADER}) {
        // The verification reports KRO_EIO, not a blank or wrong label, whether a cpio label or a
        // blank tape is expected.
        EXPECT_EQ(kro_verify_vol_label(d, type, expected, 0, 2), -1) << type;
        EXPECT_EQ(kro_errno, KRO_EIO) << type << ": " << kro_get_error(nullptr);
    }
}

TEST_F(VolumeLabelTest, WritingALabel) {
    kro_descriptor d = rewound();
    ASSERT_EQ(kro_write_vol_label(d, KRO_ANSI_HEADER, "abc"), 0) << kro_get_error(nullptr);
    // The 80-byte ANSI label is followed by two file marks.
    EXPECT_EQ(tape(), "B80 FM FM");
    int file = -1, block = -1;
    EXPECT_EQ(kro_get_position(d, &file, &block), 0);
    // The head stays between the two marks: file 1 block 0, which is object 2 on the tape.
    EXPECT_EQ(file, 1);
    EXPECT_EQ(block, 0);
    EXPECT_EQ(state().position, 2u);

    // Over it, a shorter header: the label starts the tape again.
    ASSERT_EQ(kro_write_vol_label(d, KRO_CPIO_HEADER, "v"), 0) << kro_get_error(nullptr);
    // The 512-byte cpio header replaces the whole earlier label.
    EXPECT_EQ(tape(), "B512 FM FM");
}

TEST_F(VolumeLabelTest, WritingALabelInFixedBlocks) {
    kro_descriptor d = rewound();
    // In fixed blocks the label is padded out to one whole block.
    d->default_blocksize = 1024;
    ASSERT_EQ(kro_write_vol_label(d, KRO_ANSI_HEADER, "abc"), 0) << kro_get_error(nullptr);
    EXPECT_EQ(tape(), "B1024 FM FM");
    const std::vector<uint8_t> b = first_block();
    ASSERT_EQ(b.size(), 1024u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 7), "VOL1ABC");
    EXPECT_EQ(b[79], '4');
    // The 944 bytes after the 80-byte label (1024 - 80) are all zero.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 80, b.end()), std::vector<uint8_t>(944, 0));
}

TEST_F(VolumeLabelTest, WritingRefusals) {
    kro_descriptor d = rewound();
    // A tar header rounded up to blocks of 3000 bytes would need 12000.
    d->default_blocksize = 3000;
    EXPECT_EQ(kro_write_vol_label(d, KRO_TAR_HEADER, "abc"), -1);
    EXPECT_EQ(kro_errno, KRO_EBLKSIZE);
    EXPECT_STREQ(kro_get_error(nullptr),
                 "kro_write_vol_label: the label of 10240 bytes rounded up to the block size of "
                 "3000 would exceed the label block of 10240 bytes");
    // Back to variable blocks, so the unknown type is refused for its type alone.
    d->default_blocksize = 0;
    EXPECT_EQ(kro_write_vol_label(d, KRO_UNKNOWN_HEADER, "abc"), -1);
    EXPECT_EQ(kro_errno, KRO_ENOTSUPPORTED);
    EXPECT_EQ(kro_write_vol_label(d, KRO_ANSI_HEADER, nullptr), -1);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_write_vol_label called with NULL volume label\n");
    // None of the refused calls wrote anything to the tape.
    EXPECT_EQ(tape(), "");

    // A read-only descriptor is refused with KRO_EROFS before any write.
    kro_descriptor readonly = open_drive("", 1);
    EXPECT_EQ(kro_write_vol_label(readonly, KRO_ANSI_HEADER, "abc"), -1);
    EXPECT_EQ(kro_errno, KRO_EROFS);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_write_vol_label: called on read only kro descriptor");
}

} // namespace
