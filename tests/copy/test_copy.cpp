// kro_copy run as a program against two virtual drives: the input tape is
// written through the device layer, the real binary copies it, and the two
// tapes are then compared object by object and byte by byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/mtio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "device/device.h"
#include "vdrive/vdrive.h"

extern char **environ;

namespace {

namespace vd = kro::vdrive;

constexpr int kFileMark = 0;

// A block of `length` bytes whose contents depend on its place on the tape,
// so that a block copied to the wrong place or cut short shows.
std::vector<char> pattern(int length, int serial) {
    std::vector<char> b(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        b[static_cast<std::size_t>(i)] = static_cast<char>((i * 7 + serial * 131) % 251);
    return b;
}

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

class CopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char templ[] = "/tmp/kro_copy_test_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        drives_ = dir_ + "/drives";
        std::filesystem::create_directory(drives_);
        setenv("KRO_VDRIVE", drives_.c_str(), 1);
        ASSERT_EQ(vd::create_drive(drives_, 0), "");
        ASSERT_EQ(vd::create_drive(drives_, 1), "");
    }

    void TearDown() override {
        unsetenv("KRO_VDRIVE");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Writes the input tape on drive 0 from BOT: a positive number is a block
    // of that many bytes, kFileMark a file mark. With `closing_mark` false a
    // tape that ends in data is left ending at blank tape (the driver writes
    // no file mark at close after a backward record space). The tape is
    // rewound afterwards.
    void write_input(std::initializer_list<int> objects, bool closing_mark = true) {
        int fd = kro::device::open("/dev/nst0", O_RDWR | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(mtop(fd, MTREW, 1), 0);
        int serial = 0;
        for (int length : objects) {
            if (length == kFileMark) {
                ASSERT_EQ(mtop(fd, MTWEOF, 1), 0);
            } else {
                const std::vector<char> b = pattern(length, serial++);
                ASSERT_EQ(kro::device::write(fd, b.data(), b.size()), length);
            }
        }
        if (!closing_mark) {
            ASSERT_EQ(mtop(fd, MTBSR, 1), 0);
            ASSERT_EQ(mtop(fd, MTFSR, 1), 0);
        }
        ASSERT_EQ(mtop(fd, MTREW, 1), 0);
        ASSERT_EQ(kro::device::close(fd), 0);
    }

    // Moves the input tape forward over `marks` file marks from BOT.
    void position_input(int marks) {
        int fd = kro::device::open("/dev/nst0", O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(mtop(fd, MTREW, 1), 0);
        ASSERT_EQ(mtop(fd, MTFSF, marks), 0);
        ASSERT_EQ(kro::device::close(fd), 0);
    }

    static int mtop(int fd, int op, int count) {
        struct mtop m {};
        m.mt_op = static_cast<short>(op);
        m.mt_count = count;
        return kro::device::ioctl(fd, MTIOCTOP, &m);
    }

    void set(int drive, const std::string &setting) {
        ASSERT_EQ(vd::apply_setting(drives_, drive, setting), "");
    }

    // Runs the real program as "kro_copy" with the given arguments.
    RunResult run(const std::vector<std::string> &args) {
        std::vector<std::string> words{"kro_copy"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);

        const std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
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
        EXPECT_EQ(vd::tape_objects(drives_, drive, 0, objs), "");
        return objs;
    }

    std::vector<uint8_t> data(int drive, uint64_t pos) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(vd::block_data(drives_, drive, 0, pos, bytes), "");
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

    std::string dir_;
    std::string drives_;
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
    write_input({1000, 65536, 1, kFileMark, kFileMark, 512, 32768, kFileMark, kFileMark});
    const RunResult r = copy();
    expect_report(r,
                  "file 1 had 3 blocks\n"
                  "file 2 had 0 blocks\n"
                  "file 3 had 2 blocks\n"
                  "file 4 had 0 blocks\n"
                  "copy complete\n",
                  "KRO_EBLANK");
    expect_copied(0, 9);
    expect_closed_after(9);
}

TEST_F(CopyTest, StartsWhereTheInputStands) {
    write_input({100, kFileMark, 200, 300, kFileMark, 400, kFileMark, kFileMark});
    position_input(1);
    // Something already on the output is overwritten from its beginning.
    {
        int fd = kro::device::open("/dev/nst1", O_RDWR | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        const std::vector<char> old = pattern(5000, 99);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(kro::device::write(fd, old.data(), old.size()), 5000);
        ASSERT_EQ(kro::device::close(fd), 0);
    }
    const RunResult r = copy();
    expect_report(r,
                  "file 1 had 2 blocks\n"
                  "file 2 had 1 blocks\n"
                  "file 3 had 0 blocks\n"
                  "copy complete\n",
                  "KRO_EBLANK");
    expect_copied(2, 6);
    expect_closed_after(6);
}

TEST_F(CopyTest, InputAtAFileMarkStartsWithAnEmptyFile) {
    write_input({100, kFileMark, kFileMark, 200, kFileMark, kFileMark});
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
    expect_closed_after(4);
}

TEST_F(CopyTest, LastFileEndingAtBlankTape) {
    write_input({100, kFileMark, 200, 300}, /*closing_mark=*/false);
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
    write_input({1000, kFileMark, 70000, 10, kFileMark, kFileMark});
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
    write_input({100, 200, kFileMark, 300, 400, 500, kFileMark, kFileMark});
    set(0, "read-error=1,1"); // the block of 400 bytes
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
    std::initializer_list<int> input = {8192, 8192, 8192, 8192,      8192,
                                        8192, 8192, 8192, kFileMark, kFileMark};
    write_input(input);
    set(1, "early-warning=20000");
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
    write_input({100, kFileMark, kFileMark});
    set(1, "protect=1");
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
        // No drive 5: the name opens on the generic entry, the read finds
        // no device.
        {"/dev/nst5", nullptr, "KRO_ENOENT"},
    };
    for (const Case &c : cases) {
        if (c.setting)
            set(0, c.setting);
        const RunResult r = run({"-i", c.input, "-o", "/dev/nst1"});
        expect_report(r, "", c.code);
        EXPECT_EQ(r.err.find("copy complete"), std::string::npos) << r.err;
        EXPECT_TRUE(objects(1).empty()) << c.input;
    }
}

TEST_F(CopyTest, LastOptionCountsAndOperandsAreIgnored) {
    write_input({100, kFileMark, kFileMark});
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
