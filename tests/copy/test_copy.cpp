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

    // The output holds what was copied and nothing more: an input that ends
    // in a double file mark is copied with it, and closing adds no more.
    void expect_nothing_after(uint64_t copied) { EXPECT_EQ(objects(1).size(), copied); }

    // Past the copied objects the output holds nothing but file marks, and
    // its recorded data ends in a double file mark.
    void expect_closed_after(uint64_t copied) {
        const auto out = objects(1);
        for (uint64_t k = copied; k < out.size(); ++k)
            EXPECT_EQ(out[k].kind, vd::ObjectKind::FileMark) << "object " << k;
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out[out.size() - 1].kind, vd::ObjectKind::FileMark);
        EXPECT_EQ(out[out.size() - 2].kind, vd::ObjectKind::FileMark);
    }
};

// Splits the run's standard error into the program's own lines and the
// library's message that ends every run with a trailing " \n".
void expect_report(const RunResult &r, const std::string &lines, const char *code) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(r.err.substr(0, lines.size()), lines) << r.err;
    const std::string message = r.err.substr(lines.size());
    EXPECT_NE(message.find(code), std::string::npos) << message;
    ASSERT_GE(message.size(), 2u);
    EXPECT_EQ(message.substr(message.size() - 2), " \n");
}

TEST_F(CopyTest, WholeTapeWithMixedBlocksAndEmptyFiles) {
    // file 1: three blocks of different sizes; file 2 empty; file 3: two
    // blocks; then the double file mark that ends the recorded data.
    write_input("B1000 B65536 B1 FM FM B512 B32768 FM FM");
    const RunResult r = copy();
    expect_report(r,
                  "file 1 had 3 blocks\n"
                  "file 2 had 0 blocks\n"
                  "file 3 had 2 blocks\n"
                  "file 4 had 0 blocks\n"
                  "copy complete\n",
                  "KRO_EBLANK");
    expect_copied(0, 9);
    expect_nothing_after(9);
}

TEST_F(CopyTest, StartsWhereTheInputStands) {
    write_input("B100 FM B200 B300 FM B400 FM FM");
    position_input(1);
    // Something already on the output is overwritten from its beginning.
    build("B5000 B5000 B5000 B5000 FM", 1);
    const RunResult r = copy();
    expect_report(r,
                  "file 1 had 2 blocks\n"
                  "file 2 had 1 blocks\n"
                  "file 3 had 0 blocks\n"
                  "copy complete\n",
                  "KRO_EBLANK");
    expect_copied(2, 6);
    expect_nothing_after(6);
}

TEST_F(CopyTest, InputAtAFileMarkStartsWithAnEmptyFile) {
    write_input("B100 FM FM B200 FM FM");
    // From between the two marks: the first read meets a file mark.
    position_input(1);
    const RunResult r = copy();
    expect_report(r,
                  "file 1 had 0 blocks\n"
                  "file 2 had 1 blocks\n"
                  "file 3 had 0 blocks\n"
                  "copy complete\n",
                  "KRO_EBLANK");
    expect_copied(2, 4);
    expect_nothing_after(4);
}

TEST_F(CopyTest, LastFileEndingAtBlankTape) {
    write_input("B100 FM B200 B300");
    ASSERT_EQ(objects(0).size(), 4u) << "the input must end in data";
    const RunResult r = copy();
    expect_report(r,
                  "file 1 had 1 blocks\n"
                  "file 2 had 2 blocks\n"
                  "copy complete\n",
                  "KRO_EBLANK");
    expect_copied(0, 4);
    expect_closed_after(4);
}

TEST_F(CopyTest, BlockLargerThanTheBufferStopsTheCopy) {
    // The driver passes an overlong block when it fails the read; going on
    // would silently leave it out of the copy.
    write_input("B1000 FM B70000 B10 FM FM");
    const RunResult r = copy();
    expect_report(r,
                  "file 1 had 1 blocks\n"
                  "copy: block 1 of file 2 is larger than 65536 bytes and cannot be copied "
                  "whole; the copy is incomplete\n",
                  "KRO_ENOMEM");
    EXPECT_EQ(r.err.find("copy complete"), std::string::npos);
    expect_copied(0, 2);
    expect_closed_after(2);
}

TEST_F(CopyTest, HardReadErrorOnTheInput) {
    write_input("B100 B200 FM B300 B400 B500 FM FM");
    set("read-error=1,1", 0); // the block of 400 bytes
    const RunResult r = copy();
    // The tape driver reports the medium error as EIO, as it does at the end
    // of the data; the drive is not at end of data, so it is a hard error and
    // the copy must not call itself complete.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string lines = "file 1 had 2 blocks\nfile 2 had 1 blocks\n";
    EXPECT_EQ(r.err.substr(0, lines.size()), lines) << r.err;
    EXPECT_EQ(r.err.find("copy complete"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("KRO_EIO"), std::string::npos) << r.err;
    expect_copied(0, 4);
    expect_closed_after(4);
}

TEST_F(CopyTest, OutputReachingEndOfMediumKeepsWhatWasWritten) {
    write_input("B8192 B8192 B8192 B8192 B8192 B8192 B8192 B8192 FM FM");
    set("early-warning=20000", 1);
    const RunResult r = copy();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "copy: block 4 of file 1 could not be written; the copy is incomplete: it "
                     "holds 0 whole files and 3 blocks of file 1\n"
                     "Notice: end of tape/partition encountered \n");
    // The write that reaches the early-warning zone succeeds; the next one
    // is refused and ends the run.
    const auto out = objects(1);
    uint64_t blocks = 0;
    while (blocks < out.size() && out[blocks].kind == vd::ObjectKind::Block)
        ++blocks;
    EXPECT_EQ(blocks, 3u);
    expect_copied(0, blocks);
    expect_closed_after(blocks);
}

TEST_F(CopyTest, WriteProtectedOutput) {
    write_input("B100 FM FM");
    set("protect=1", 1);
    const RunResult r = copy();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The rewind that prepares the output refuses; nothing is read.
    EXPECT_EQ(r.err, "kro_open_dev: called with a read/write kro_descriptor and a write "
                     "protected tape. \n");
    EXPECT_TRUE(objects(1).empty());
    EXPECT_EQ(objects(0).size(), 3u);
}

TEST_F(CopyTest, InputThatCannotBeReadIsNotReportedComplete) {
    // Only blank tape ends a copy completely; these inputs fail their first
    // read for other reasons and nothing reaches the output.
    struct Case {
        const char *input;
        const char *setting; // applied to drive 0 first, or null
        const char *code;
    };
    const Case cases[] = {
        {"/dev/nst0", "unload", "KRO_ENOTAPE"},
        // No drive 5: the open by name fails at once.
        {"/dev/nst5", nullptr, "kro_open: there is no device file /dev/nst5\n"},
    };
    for (const Case &c : cases) {
        if (c.setting)
            set(c.setting, 0);
        const RunResult r = run({"-i", c.input, "-o", "/dev/nst1"});
        expect_report(r, "", c.code);
        EXPECT_EQ(r.err.find("copy complete"), std::string::npos) << r.err;
        EXPECT_TRUE(objects(1).empty()) << c.input;
    }
}

TEST_F(CopyTest, LastOptionCountsAndOperandsAreIgnored) {
    write_input("B100 FM FM");
    const RunResult r = run({"-o", "/dev/nst7", "-i", "/dev/nst0", "stray", "-o", "/dev/nst1"});
    expect_report(r, "file 1 had 1 blocks\nfile 2 had 0 blocks\ncopy complete\n", "KRO_EBLANK");
    expect_copied(0, 3);
}

TEST_F(CopyTest, CommandLineErrors) {
    const std::string usage = "Usage: copy -i <input device> -o <output device> \n";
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
