// kro_copy run as a program against two virtual drives: the input tape is
// built from its notation, the real binary copies it, and the two tapes are
// then compared object by object and byte by byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/mtio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vdrive/vdrive.h"
#include "vdrive_fixture.h"

extern char **environ;

namespace {

namespace vd = kro::vdrive;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

using kro::testing::Head;

class CopyTest : public kro::testing::VDriveTest {
  protected:
    void SetUp() override {
        VDriveTest::SetUp();
        ASSERT_EQ(vd::create_drive(dir(), 1), "");
    }

    // The input tape on drive 0, rewound.
    void write_input(const std::string &notation) { build(notation, 0, Head::AtStart); }

    // Moves the input tape forward over `marks` file marks from BOT.
    void position_input(int marks) {
        int fd = open_node("/dev/nst0", O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(mtop(fd, MTREW, 1), 0);
        ASSERT_EQ(mtop(fd, MTFSF, marks), 0);
        ASSERT_EQ(close_node(fd), 0);
    }

    // Runs the real program as "kro_copy" with the given arguments.
    RunResult run(const std::vector<std::string> &args) {
        std::vector<std::string> words{"kro_copy"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);

        const std::string out = dir() + "/stdout", err = dir() + "/stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = -1;
        RunResult r;
        const int rc = posix_spawn(&pid, KRO_COPY_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0) << "cannot start " << KRO_COPY_PROGRAM;
        if (rc != 0)
            return r;
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    RunResult copy() { return run({"-i", "/dev/nst0", "-o", "/dev/nst1"}); }

    std::vector<vd::TapeObject> objects(int drive) {
        std::vector<vd::TapeObject> objs;
        EXPECT_EQ(vd::tape_objects(dir(), drive, 0, objs), "");
        return objs;
    }

    std::vector<uint8_t> data(int drive, uint64_t pos) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(vd::block_data(dir(), drive, 0, pos, bytes), "");
        return bytes;
    }

    // The objects of drive 0 from `in_first` on (`count` of them) are on
    // drive 1 from its beginning, with the same lengths and bytes.
    void expect_copied(uint64_t in_first, uint64_t count) {
        const auto in = objects(0), out = objects(1);
        ASSERT_LE(in_first + count, in.size());
        ASSERT_LE(count, out.size()) << "output holds fewer objects than were copied";
        for (uint64_t k = 0; k < count; ++k) {
            const vd::TapeObject &a = in[in_first + k], &b = out[k];
            ASSERT_EQ(a.kind, b.kind) << "object " << k;
            ASSERT_EQ(a.length, b.length) << "object " << k;
            if (a.kind == vd::ObjectKind::Block) {
                ASSERT_EQ(data(0, in_first + k), data(1, k)) << "bytes of object " << k;
            }
        }
    }

};

// How a copy ended, as a script sees it: the exit status, and standard
// error as the lines that come before the library's message, the code that
// message names (none: no message) and the last line.
struct Outcome {
    int status;
    std::string lines;
    const char *code;
    std::string last;
};

void expect_outcome(const RunResult &r, const Outcome &want) {
    EXPECT_EQ(r.status, want.status) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_GE(r.err.size(), want.lines.size() + want.last.size()) << r.err;
    EXPECT_EQ(r.err.substr(0, want.lines.size()), want.lines) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - want.last.size()), want.last) << r.err;
    const std::string message = r.err.substr(
        want.lines.size(), r.err.size() - want.lines.size() - want.last.size());
    if (want.code == nullptr) {
        EXPECT_EQ(message, "") << r.err;
    } else {
        EXPECT_NE(message.find(want.code), std::string::npos) << r.err;
        EXPECT_EQ(message.substr(message.size() - 2), " \n") << r.err;
    }
}

// One copy from drive 0 to drive 1: the input tape, where it stands, the
// drives' conditions, and what the copy must end with.
struct CopyCase {
    const char *name;
    const char *input;       // drive 0's tape
    int input_marks;         // file marks the input stands after (-1: at its beginning)
    const char *output;      // drive 1's tape before the copy
    const char *in_setting;  // applied to drive 0, or null
    const char *out_setting; // applied to drive 1, or null
    bool rewind;             // -r
    Outcome outcome;
    const char *copied; // drive 1's tape afterwards
};

constexpr const char *kComplete = "copy complete\n";
constexpr const char *kNoData = "kro_copy: the input gives no data where it stands (blank tape or "
                                "end of data); nothing was written\n";

// clang-format off
const CopyCase kCopyCases[] = {
    {"Complete", "B1000 B65536 B1 FM FM B512 B32768 FM FM", -1, "", nullptr, nullptr, false,
     {0, "file 1 had 3 blocks\nfile 2 had 0 blocks\nfile 3 had 2 blocks\nfile 4 had 0 blocks\n",
      nullptr, kComplete},
     "B1000 B65536 B1 FM FM B512 B32768 FM FM"},
    // Data that ends without a file mark is a whole last file: the output's
    // data still ends in a double file mark.
    {"LastFileEndingAtBlankTape", "B100 FM B200 B300", -1, "", nullptr, nullptr, false,
     {0, "file 1 had 1 blocks\nfile 2 had 2 blocks\n", nullptr, kComplete},
     "B100 FM B200 B300 FM FM"},
    // Something already on the output is overwritten from its beginning.
    {"StartsWhereTheInputStands", "B100 FM B200 B300 FM B400 FM FM", 1,
     "B5000 B5000 B5000 B5000 FM", nullptr, nullptr, false,
     {0, "file 1 had 2 blocks\nfile 2 had 1 blocks\nfile 3 had 0 blocks\n", nullptr, kComplete},
     "B200 B300 FM B400 FM FM"},
    // From between two marks: the first read meets a file mark.
    {"InputAtAFileMarkStartsWithAnEmptyFile", "B100 FM FM B200 FM FM", 1, "", nullptr, nullptr,
     false, {0, "file 1 had 0 blocks\nfile 2 had 1 blocks\nfile 3 had 0 blocks\n", nullptr,
             kComplete},
     "FM B200 FM FM"},
    {"RewindOptionCopiesFromTheBeginning", "B100 FM B200 FM FM", 3, "", nullptr, nullptr, true,
     {0, "file 1 had 1 blocks\nfile 2 had 1 blocks\nfile 3 had 0 blocks\n", nullptr, kComplete},
     "B100 FM B200 FM FM"},
    // An input at the end of its data, or blank, gives nothing: the output
    // keeps what it held.
    {"FromTheEnd", "B100 FM B200 FM FM", 3, "B5000 FM FM", nullptr, nullptr, false,
     {1, "", nullptr, kNoData}, "B5000 FM FM"},
    {"BlankInput", "", -1, "B5000 FM FM", nullptr, nullptr, false,
     {1, "", nullptr, kNoData}, "B5000 FM FM"},
    {"OutputWriteProtected", "B100 FM FM", -1, "B5000 FM FM", nullptr, "protect=1", false,
     {1, "", "write protected tape", "kro_copy: the output tape is write-protected; nothing was "
                                     "written\n"},
     "B5000 FM FM"},
    // The write that reaches the early-warning zone succeeds, the next one
    // is refused; the file it belonged to is cut off the output.
    {"OutputFull", "B4096 FM B8192 B8192 B8192 B8192 FM FM", -1, "", nullptr,
     "early-warning=20000", false,
     {1, "file 1 had 1 blocks\n", "end of tape", "kro_copy: the output tape is full: block 3 of "
      "file 2 met its early-warning point; the copy is incomplete: the output holds 1 whole file, "
      "ended by a double file mark\n"},
     "B4096 FM FM"},
    {"OutputFullInTheFirstFile", "B8192 B8192 B8192 B8192 FM FM", -1, "", nullptr,
     "early-warning=10000", false,
     {1, "", "end of tape", "kro_copy: the output tape is full: block 3 of file 1 met its "
      "early-warning point; the copy is incomplete: the output holds no whole file, ended by a "
      "double file mark\n"},
     "FM FM"},
    {"OutputWriteError", "B100 FM B200 B300 FM FM", -1, "", nullptr, "write-error=1,1", false,
     {1, "file 1 had 1 blocks\n", "KRO_EIO", "kro_copy: block 2 of file 2 could not be written; "
      "the copy is incomplete: the output holds 1 whole file, ended by a double file mark\n"},
     "B100 FM FM"},
    // The tape driver reports the medium error as EIO, as it does at the
    // end of the data; the drive is not at its end, so it is a hard error.
    {"InputErrorMidFile", "B100 B200 FM B300 B400 B500 FM FM", -1, "", "read-error=1,1", nullptr,
     false,
     {1, "file 1 had 2 blocks\n", "KRO_EIO", "kro_copy: block 2 of file 2 could not be read; the "
      "copy is incomplete: the output holds 1 whole file, ended by a double file mark\n"},
     "B100 B200 FM FM"},
    // Blocks up to what the drives take (16 MiB - 1 on these) are copied whole.
    {"MegabyteBlocks", "B1000 FM B1048576 B70000 B1048576 FM B16777215 FM FM", -1, "", nullptr,
     nullptr, false,
     {0, "file 1 had 1 blocks\nfile 2 had 3 blocks\nfile 3 had 1 blocks\nfile 4 had 0 blocks\n",
      nullptr, kComplete},
     "B1000 FM B1048576 B70000 B1048576 FM B16777215 FM FM"},
    {"InputUnloaded", "B100 FM FM", -1, "B5000 FM FM", "unload", nullptr, false,
     {1, "", "KRO_ENOTAPE", "kro_copy: block 1 of file 1 could not be read; the copy is "
      "incomplete: nothing was written\n"},
     "B5000 FM FM"},
};
// clang-format on

void PrintTo(const CopyCase &c, std::ostream *os) { *os << c.name; }

class CopyOutcomes : public CopyTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyOutcomes, StatusLastLineAndOutputTape) {
    const CopyCase &c = GetParam();
    write_input(c.input);
    if (c.input_marks >= 0)
        position_input(c.input_marks);
    if (*c.output != '\0')
        build(c.output, 1, Head::AtStart);
    if (c.in_setting)
        set(c.in_setting, 0);
    if (c.out_setting)
        set(c.out_setting, 1);
    std::vector<std::string> args{"-i", "/dev/nst0", "-o", "/dev/nst1"};
    if (c.rewind)
        args.push_back("-r");
    const RunResult r = run(args);
    expect_outcome(r, c.outcome);
    EXPECT_EQ(tape(1), c.copied);
    if (c.outcome.status == 0) {
        // Byte for byte, from where the copy started.
        const std::size_t first = c.rewind || c.input_marks < 0 ? 0 : [&] {
            const auto in = objects(0);
            std::size_t k = 0;
            for (int marks = 0; k < in.size() && marks < c.input_marks; ++k)
                marks += in[k].kind == vd::ObjectKind::FileMark ? 1 : 0;
            return k;
        }();
        expect_copied(first, objects(0).size() - first);
    }
}

INSTANTIATE_TEST_SUITE_P(Copy, CopyOutcomes, ::testing::ValuesIn(kCopyCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Drives that take blocks of 240 KiB at most hold a tape with a 1 MiB block
// (written elsewhere). The driver passes the block when it fails the read
// into the smaller buffer; the copy goes back over it and reads it whole,
// and only the output's refusal of such a block stops the copy: no block is
// left out.
TEST_F(CopyTest, BlockLongerThanTheDrivesTakeIsReadAgainWhole) {
    for (int n : {0, 1}) {
        ASSERT_EQ(vd::remove_drive(dir(), n), "");
        create("exb8505", n);
    }
    write_input("B100 FM");
    ASSERT_EQ(vd::append_sparse_blocks(dir(), 0, 1, 1048576), "");
    const RunResult r = copy();
    expect_outcome(r, {1, "file 1 had 1 blocks\n", "KRO_EBLKSIZE",
                       "kro_copy: block 1 of file 2 could not be written; the copy is incomplete: "
                       "the output holds 1 whole file, ended by a double file mark\n"});
    EXPECT_EQ(tape(1), "B100 FM FM");
}

TEST_F(CopyTest, LastOptionCountsAndOperandsAreIgnored) {
    write_input("B100 FM FM");
    const RunResult r = run({"-o", "/dev/nst7", "-i", "/dev/nst0", "stray", "-o", "/dev/nst1"});
    expect_outcome(r, {0, "file 1 had 1 blocks\nfile 2 had 0 blocks\n", nullptr, kComplete});
    expect_copied(0, 3);
}

TEST_F(CopyTest, CommandLineErrors) {
    const std::string usage = "Usage: kro_copy [-r] -i <input device> -o <output device>\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{}, "", "must specify an input device with -i\n"},
        {{"-o", "/dev/nst1"}, "", "must specify an input device with -i\n"},
        {{"-i", "/dev/nst0"}, "", "must specify an output device with -o\n"},
        {{"-x", "-i", "/dev/nst0", "-o", "/dev/nst1"}, usage, "kro_copy: invalid option -- 'x'\n"},
        {{"-o", "/dev/nst1", "-i"}, usage, "kro_copy: option requires an argument -- 'i'\n"},
        {{"-i", "/dev/nst0", "-o"}, usage, "kro_copy: option requires an argument -- 'o'\n"},
        // A name no drive entry parses: the open's own message.
        {{"-i", "", "-o", "/dev/nst1"}, "", "kro_open: unable to determine drive basename.\n \n"},
        {{"-i", "/dev/nst0", "-o", ""}, "", "kro_open: unable to determine drive basename.\n \n"},
    };
    for (const Case &c : cases) {
        std::string label;
        for (const std::string &a : c.args)
            label += a + " ";
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1) << label;
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.err, c.err) << label;
    }
    // Nothing was written anywhere.
    EXPECT_TRUE(objects(0).empty());
    EXPECT_TRUE(objects(1).empty());
}

} // namespace
