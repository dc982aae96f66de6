// The tape nodes of the virtual drive against the measured behaviour of the
// st driver: each case is a sequence of system calls with the result or
// errno each must give, then the tape it must leave.
#include "vdrive_fixture.h"

#include <cctype>
#include <map>
#include <sstream>

namespace {

using kro::testing::VDriveTest;

struct Case {
    const char *name;
    std::vector<const char *> steps; // "op [arg] = result"; result a number, errno name or "-"
    const char *tape;                // expected tape afterwards, nullptr: not checked
};

// googletest finds this overload through the parameter's namespace and uses it when it prints a
// failing parameter, so a failure shows the case's name instead of a byte dump of the struct.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// The result lambda in run searches this map by value to turn errno back into a name. An errno
// missing from the map comes out as "errno" plus its number, so any new errno a table expects by
// name must also be added here.
const std::map<std::string, int> kErrnos = {
    {"EIO", EIO},       {"EBUSY", EBUSY},   {"ENOMEM", ENOMEM},
    {"ENOSPC", ENOSPC}, {"EINVAL", EINVAL}, {"EBADF", EBADF},
    {"EROFS", EROFS},   {"EACCES", EACCES}, {"ENOMEDIUM", ENOMEDIUM},
};

// These are the step words handed to MTIOCTOP through mtop. run tries the fixed words open, close,
// w, r, pos, dsreg, lseek and set first, and only then looks here. An unknown word gives "bad op
// X", which fails the step comparison rather than stopping the test.
const std::map<std::string, int> kOps = {
    {"fsfm", MTFSFM},        {"bsfm", MTBSFM},   {"fsf", MTFSF},       {"bsf", MTBSF},
    {"fsr", MTFSR},          {"bsr", MTBSR},     {"weof", MTWEOF},     {"rew", MTREW},
    {"reten", MTRETEN},      {"offl", MTOFFL},   {"unload", MTUNLOAD}, {"load", MTLOAD},
    {"eom", MTEOM},          {"erase", MTERASE}, {"setblk", MTSETBLK}, {"dens", MTSETDENSITY},
    {"comp", MTCOMPRESSION}, {"seek", MTSEEK},
};

// Every table row runs through one Sequence test. play runs the steps against this fixture in
// order, and one descriptor carries state from step to step.
class StTable : public VDriveTest, public ::testing::WithParamInterface<Case> {
  protected:
    // An "open" step overwrites this with the new descriptor, or with -1, without closing the
    // earlier one. The earlier descriptor stays open and keeps holding the node, which is how
    // "second open ... is busy" gets EBUSY.
    int fd_ = -1;

    // Runs one step; returns what it gave as "N" or an errno name.
    std::string run(const std::string &op, std::istringstream &args) {
        // If a step gives no number, arg stays 0.
        long arg = 0;
        std::string word;
        // The lambda reads errno when it is called, so each call must come straight after the call
        // that failed. A non-negative value prints in decimal, so an open or close that succeeds
        // reads "0".
        auto result = [](long r) -> std::string {
            if (r >= 0)
                return std::to_string(r);
            for (auto &[name, e] : kErrnos)
                if (e == errno)
                    return name;
            return "errno" + std::to_string(errno);
        };
        // A missing word leaves its default, because operator>> at end of input fails before it
        // touches the string. For example, "open /dev/nst0" opens in "rw" mode.
        if (op == "open") {
            std::string node = "/dev/nst0", mode = "rw";
            args >> node >> mode;
            // Only "rwb" blocks. That is why the tables write "open /dev/nst0 rwb" where they
            // expect EIO for an unloaded or empty drive and EROFS for a protected tape, while the
            // plain nonblocking open still succeeds.
            int flags = mode == "ro"    ? O_RDONLY | O_NONBLOCK
                        : mode == "rwb" ? O_RDWR
                                        : O_RDWR | O_NONBLOCK;
            fd_ = open_node(node.c_str(), flags);
            // The descriptor number is folded to 0, so tables can write "= 0" whatever number the
            // system hands out.
            return result(fd_ >= 0 ? 0 : -1);
        }
        if (op == "close") {
            // fd_ becomes -1 whatever close returned; a later open must come before further I/O.
            int r = close_node(fd_);
            fd_ = -1;
            return result(r);
        }
        if (op == "w") {
            args >> arg;
            // The buffer contents are irrelevant. Only arg matters, and it becomes the block
            // length when the drive writes in variable mode.
            std::vector<char> buf(static_cast<size_t>(arg), 'x');
            return result(kro::device::write(fd_, buf.data(), buf.size()));
        }
        if (op == "r") {
            args >> arg;
            // The data read is thrown away; the tables check only the byte count or the errno.
            std::vector<char> buf(static_cast<size_t>(arg));
            return result(kro::device::read(fd_, buf.data(), buf.size()));
        }
        if (op == "pos") { // file block gstat
            struct mtget g = status(fd_);
            std::ostringstream o;
            // The output is file number, block number and then mt_gstat in hex, for example "0 0
            // 0x41010000" at BOT. With showbase, a zero status prints as plain "0".
            o << g.mt_fileno << " " << g.mt_blkno << " " << std::hex << std::showbase << g.mt_gstat;
            return o.str();
        }
        if (op == "dsreg") { // density << 24 | block size, and the partition in mt_resid
            struct mtget g = status(fd_);
            std::ostringstream o;
            // std::dec switches the stream back so the partition prints in decimal. For example,
            // after "dens 36" and "setblk 512" the value is 36<<24 | 512 = 0x24000200.
            o << std::hex << std::showbase << g.mt_dsreg << " " << std::dec << g.mt_resid;
            return o.str();
        }
        // The offset is always 0 from the start, so a step can only check that lseek returns 0.
        if (op == "lseek")
            return result(kro::device::lseek(fd_, 0, SEEK_SET));
        if (op == "set") {
            // Only one whitespace-free word reaches the fixture, so "early-warning=1000" has to be
            // written without spaces. The step always gives "0".
            args >> word;
            set(word);
            return "0";
        }
        auto it = kOps.find(op);
        if (it == kOps.end())
            return "bad op " + op;
        args >> arg;
        // The long is narrowed to the int count of MTIOCTOP; "setblk -1" passes -1 unchanged.
        return result(mtop(fd_, it->second, static_cast<int>(arg)));
    }

    void play(const Case &c) {
        SCOPED_TRACE(c.name);
        // Each case starts with /dev/nst0 already open in the fixture's default mode. A case
        // needing another node or mode first runs "close = 0".
        fd_ = open_node("/dev/nst0");
        ASSERT_GE(fd_, 0);
        for (const char *step : c.steps) {
            std::string s = step;
            size_t eq = s.find(" = ");
            // A step needs " = " with a space on each side. A failed ASSERT returns from play, so
            // the remaining steps and the tape check are skipped.
            ASSERT_NE(eq, std::string::npos) << step;
            std::istringstream args(s.substr(0, eq));
            std::string op;
            args >> op;
            std::string got = run(op, args);
            // The comparison is an exact string match, so pos and dsreg results must match the
            // spacing and hex format that run produces.
            EXPECT_EQ(got, s.substr(eq + 3)) << "step: " << step;
        }
        // The tape is compared once, after the last step, so it reflects file marks written at
        // close.
        if (c.tape) {
            EXPECT_EQ(tape(), c.tape);
        }
    }
};

// clang-format off
const Case kOpening[] = {
    {"second open of the tape node, any node name, is busy",
     {"open /dev/nst0 = EBUSY", "open /dev/st0 = EBUSY"}, ""},
    {"lseek on a tape node returns 0 and moves nothing",
     {"w 100 = 100", "lseek = 0", "pos = -1 -1 0x1010000"}, "B100"},
    {"a fresh drive does not know its position; a rewind makes it BOT",
     {"pos = -1 -1 0x1010000", "rew 0 = 0", "pos = 0 0 0x41010000"}, ""},
    {"read-only open refuses write",
     {"close = 0", "open /dev/nst0 ro = 0", "w 10 = EBADF"}, ""},
    {"unloaded tape: EIO without O_NONBLOCK; with it status works, transfers and settings "
     "find the drive not ready",
     {"close = 0", "set unload = 0", "open /dev/nst0 rwb = EIO", "open /dev/nst0 = 0",
      "pos = -1 -1 0x50000", "r 100 = EIO", "w 100 = EIO", "setblk 512 = EIO", "load 0 = 0",
      "pos = 0 0 0x41010000"}, ""},
    {"unloaded by this open: st takes the tape for gone until the next open",
     {"offl 0 = 0", "r 100 = ENOMEDIUM", "setblk 512 = ENOMEDIUM", "close = 0",
      "open /dev/nst0 = 0", "r 100 = EIO"}, ""},
    {"no tape: EIO without O_NONBLOCK; with it transfers and settings find no medium",
     {"close = 0", "set not-ready=1 = 0", "open /dev/nst0 rwb = EIO", "open /dev/nst0 = 0",
      "pos = -1 -1 0x50000", "r 100 = ENOMEDIUM", "setblk 512 = ENOMEDIUM",
      "set not-ready=0 = 0", "load 0 = 0", "pos = 0 0 0x41010000"}, ""},
    {"write-protected tape: EROFS for a blocking read-write open, EACCES for writes",
     {"close = 0", "set protect=1 = 0", "open /dev/nst0 rwb = EROFS", "open /dev/nst0 = 0",
      "w 10 = EACCES", "weof 1 = EACCES", "rew 0 = 0", "pos = 0 0 0x45010000"}, ""},
};

const Case kReading[] = {
    {"block, file mark, next file",
     {"w 10 = 10", "weof 1 = 0", "w 20 = 20", "weof 1 = 0", "rew 0 = 0",
      "r 100 = 10", "r 100 = 0", "pos = 1 0 0x81010000", "r 100 = 20"}, "B10 FM B20 FM"},
    {"file mark then end of data: one more zero, then EIO for ever",
     {"w 10 = 10", "weof 1 = 0", "rew 0 = 0", "r 100 = 10", "r 100 = 0",
      "r 100 = 0", "pos = 1 -1 0x9010000", "r 100 = EIO", "r 100 = EIO"}, "B10 FM"},
    {"data then end of data: EIO at once, no end-of-data bit, again EIO",
     {"rew 0 = 0", "w 10 = 10", "bsr 1 = 0", "r 100 = 10", "r 100 = EIO", "pos = 0 -1 0x1010000",
      "r 100 = EIO"}, "B10"},
    {"blank tape read from BOT: EIO, no end-of-data bit, no BOT bit",
     {"rew 0 = 0", "r 100 = EIO", "pos = 0 -1 0x1010000", "r 100 = EIO", "pos = 0 -1 0x1010000"}, ""},
    {"at end of data after a motion: EIO at once",
     {"w 10 = 10", "weof 1 = 0", "rew 0 = 0", "eom 0 = 0", "r 100 = EIO"}, nullptr},
    {"at end of data after a failed forward file-mark space: EIO at once",
     {"w 10 = 10", "weof 1 = 0", "rew 0 = 0", "fsf 2 = EIO", "pos = 1 -1 0x9010000", "r 100 = EIO"}, nullptr},
    {"buffer smaller than the block: ENOMEM, and the block counts as read",
     {"w 100 = 100", "w 50 = 50", "rew 0 = 0", "r 99 = ENOMEM", "r 100 = 50", "pos = 0 2 0x1010000"}, nullptr},
    {"fixed blocks: reads of any size are served by whole blocks",
     {"setblk 1024 = 0", "w 2048 = 2048", "w 1000 = EINVAL", "rew 0 = 0", "r 512 = 512", "r 1024 = 1024",
      "r 512 = 512", "r 512 = 0", "pos = 1 0 0x81010000"}, "B1024 B1024 FM"},
    {"fixed blocks: a read crossing a file mark returns the data, then 0",
     {"setblk 100 = 0", "w 200 = 200", "weof 1 = 0", "w 100 = 100", "rew 0 = 0",
      "r 1000 = 200", "r 1000 = 0", "r 1000 = 100"}, "B100 B100 FM B100 FM"},
};

// In the early-warning row, 600 + 500 = 1100 passes the 1000-byte mark. The second write still
// succeeds and sets the 0x20000000 status bit. Writes after it then fail and succeed in turn: only
// three of the 100-byte writes land, and the 300 and 200 fail.
const Case kWriting[] = {
    {"writing in the middle discards everything after it",
     {"w 10 = 10", "w 20 = 20", "weof 1 = 0", "w 30 = 30", "rew 0 = 0", "fsr 1 = 0",
      "w 40 = 40", "pos = 0 2 0x1010000"}, "B10 B40"},
    {"early warning: the write that reaches it succeeds, the next fails, then they alternate",
     {"set early-warning=1000 = 0", "set end=1500 = 0", "rew 0 = 0", "w 600 = 600", "w 500 = 500", "pos = 0 2 0x21010000",
      "w 100 = ENOSPC", "w 100 = 100", "w 100 = ENOSPC", "w 100 = 100", "w 100 = ENOSPC",
      "w 300 = ENOSPC", "w 100 = 100", "w 100 = ENOSPC", "w 200 = ENOSPC"}, "B600 B500 B100 B100 B100"},
    {"a variable-mode write above the block limit is refused",
     {"w 16777217 = EINVAL"}, ""},
};

// In these rows st writes a file mark itself after data, on close, rewind, unload or backward
// file-mark space, but not after backward record space or explicit file marks.
const Case kSelfWritten[] = {
    {"write, close on the non-rewinding node: one file mark, head after it",
     {"rew 0 = 0", "w 10 = 10", "close = 0", "open /dev/nst0 = 0", "pos = 1 0 0x81010000"}, "B10 FM"},
    {"write, close on the rewinding node: one file mark, rewound",
     {"close = 0", "open /dev/st0 = 0", "w 10 = 10", "close = 0", "open /dev/nst0 = 0",
      "pos = 0 0 0x41010000"}, "B10 FM"},
    {"write, rewind: a file mark first",
     {"w 10 = 10", "rew 0 = 0", "close = 0"}, "B10 FM"},
    {"write, unload: a file mark first",
     {"w 10 = 10", "unload 0 = 0", "close = 0"}, "B10 FM"},
    {"write, backward file-mark space: a file mark, then n+1 marks back",
     {"rew 0 = 0", "w 10 = 10", "weof 1 = 0", "w 20 = 20", "bsf 1 = 0", "pos = 0 -1 0x1010000", "close = 0"},
     "B10 FM B20 FM"},
    {"write, backward record space: no file mark now or at close",
     {"w 10 = 10", "w 20 = 20", "bsr 1 = 0", "close = 0"}, "B10 B20"},
    {"write, file marks: nothing more at close or motion",
     {"w 10 = 10", "weof 2 = 0", "close = 0", "open /dev/nst0 = 0", "bsf 1 = 0", "close = 0"}, "B10 FM FM"},
    {"read and motion only: nothing written",
     {"w 10 = 10", "weof 1 = 0", "rew 0 = 0", "r 100 = 10", "fsf 1 = 0", "close = 0"}, "B10 FM"},
};

// In the last row, "seek 1" puts the head after the first block and st reports -1 -1. "erase"
// there cuts the tape to "B10", so "seek 5" then points past the data and fails with EIO.
const Case kMotion[] = {
    {"zero counts move nothing",
     {"w 10 = 10", "weof 1 = 0", "rew 0 = 0", "fsf 0 = 0", "fsr 0 = 0", "bsf 0 = 0", "bsr 0 = 0",
      "pos = 0 0 0x41010000"}, nullptr},
    {"backward file-mark space at BOT",
     {"rew 0 = 0", "bsf 1 = EIO", "pos = 0 0 0x41010000"}, nullptr},
    {"forward file-mark space past the last mark ends at end of data",
     {"w 10 = 10", "weof 1 = 0", "rew 0 = 0", "fsf 1 = 0", "pos = 1 0 0x81010000", "fsf 1 = EIO",
      "pos = 1 -1 0x9010000"}, nullptr},
    {"forward record space that meets a file mark stops after it",
     {"w 10 = 10", "weof 1 = 0", "w 10 = 10", "rew 0 = 0", "fsr 3 = EIO", "pos = 1 0 0x81010000",
      "r 100 = 10"}, nullptr},
    {"backward record space that meets a file mark stops before it",
     {"rew 0 = 0", "w 10 = 10", "weof 1 = 0", "w 10 = 10", "w 10 = 10", "bsr 3 = EIO", "pos = 0 -1 0x1010000",
      "r 100 = 0", "r 100 = 10"}, nullptr},
    {"backward file-mark space over consecutive marks",
     {"rew 0 = 0", "w 10 = 10", "weof 2 = 0", "bsf 2 = 0", "pos = 0 -1 0x1010000", "r 100 = 0", "r 100 = 0"},
     "B10 FM FM"},
    {"spacing to the near side of file marks",
     {"rew 0 = 0", "w 10 = 10", "weof 1 = 0", "w 20 = 20", "weof 1 = 0", "rew 0 = 0", "fsfm 2 = 0",
      "r 100 = 0", "bsfm 2 = 0", "r 100 = 20"}, nullptr},
    {"rewind and retension end at BOT",
     {"w 10 = 10", "reten 0 = 0", "pos = 0 0 0x41010000"}, nullptr},
    {"unload empties the drive until it is loaded",
     {"unload 0 = 0", "pos = -1 -1 0x50000", "r 10 = ENOMEDIUM", "rew 0 = ENOMEDIUM", "load 0 = 0",
      "pos = 0 0 0x41010000"}, nullptr},
    {"compression, density and block size settings",
     {"dsreg = 0x13000000 0", "comp 1 = 0", "dens 36 = 0", "setblk 512 = 0", "dsreg = 0x24000200 0",
      "pos = -1 -1 0x1010000", "dens 99 = EIO",
      "setblk -1 = EINVAL"}, nullptr},
    {"end of data, erase, locate",
     {"w 10 = 10", "w 10 = 10", "weof 1 = 0", "w 10 = 10", "seek 1 = 0", "pos = -1 -1 0x1010000",
      "erase 0 = 0", "r 10 = EIO", "seek 5 = EIO"}, "B10"},
};
// clang-format on

TEST_P(StTable, Sequence) { play(GetParam()); }

// googletest accepts only letters, digits and underscores in test names. Each other character
// becomes '_', and the name stops at 60 characters. The appended index keeps two names that
// truncate alike distinct. The cast keeps isalnum away from negative char values.
std::string case_name(const ::testing::TestParamInfo<Case> &info) {
    std::string n;
    for (const char *p = info.param.name; *p && n.size() < 60; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n + "_" + std::to_string(info.index);
}

// Each table gets its own prefix, so the same Sequence test shows up as separate groups such as
// Opening and Reading.
INSTANTIATE_TEST_SUITE_P(Opening, StTable, ::testing::ValuesIn(kOpening), case_name);
INSTANTIATE_TEST_SUITE_P(Reading, StTable, ::testing::ValuesIn(kReading), case_name);
INSTANTIATE_TEST_SUITE_P(Writing, StTable, ::testing::ValuesIn(kWriting), case_name);
INSTANTIATE_TEST_SUITE_P(SelfWritten, StTable, ::testing::ValuesIn(kSelfWritten), case_name);
INSTANTIATE_TEST_SUITE_P(Motion, StTable, ::testing::ValuesIn(kMotion), case_name);

} // namespace
