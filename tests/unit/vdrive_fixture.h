// The one fixture of the tests that run against virtual drives: a drive
// directory in a fresh temporary directory, named to the library through
// KRO_VDRIVE, with drive 0 created (unless the test makes its own drives),
// and the tape notation both ways.
//
// Tape notation: one word per object from the beginning of the partition,
// separated by blanks. "B<length>" is a data block of that many bytes (a
// run of equal blocks is one word per block), "FM" a file mark; the
// recorded data ends after the last word, and the empty string is a blank
// tape. For example "B2048 FM B100 FM".
//
// The header also holds the descriptor helpers the library's tests share.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/mtio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "device/device.h"
#include "kro.h"
#include "vdrive/vdrive.h"

namespace kro::testing {

// A directory of its own under the system's temporary directory, removed
// with everything in it when the object goes.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kro-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// Writes `script` as an executable kro_suid in `dir` and lets every user
// search `dir`: a stand-in for the privileged helper, which the test puts
// first on the search path. Returns an empty string, or what went wrong.
inline std::string write_stand_in_helper(const std::string &dir, const std::string &script) {
    const std::string helper = dir + "/kro_suid";
    std::ofstream out(helper);
    out << script;
    out.close();
    if (!out)
        return "cannot write " + helper;
    if (chmod(helper.c_str(), 0755) != 0 || chmod(dir.c_str(), 0755) != 0)
        return "cannot make " + helper + " executable: " + std::strerror(errno);
    return "";
}

// A block of `length` bytes whose contents depend on `serial`, so that a
// block read from the wrong place or cut short shows.
inline std::vector<char> block(int length, int serial = 0) {
    std::vector<char> b(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        b[static_cast<std::size_t>(i)] = static_cast<char>((i * 7 + serial * 131) % 251);
    return b;
}

// A tape in the notation, as a list of objects. False for a word that is
// neither "FM" nor "B" with a positive length.
inline bool parse_tape(const std::string &notation, std::vector<kro::vdrive::TapeObject> &out) {
    out.clear();
    std::istringstream words(notation);
    for (std::string w; words >> w;) {
        if (w == "FM") {
            out.push_back({kro::vdrive::ObjectKind::FileMark, 0});
            continue;
        }
        char *end = nullptr;
        errno = 0;
        const unsigned long length =
            w.size() > 1 && w[0] == 'B' && std::isdigit(static_cast<unsigned char>(w[1]))
                ? std::strtoul(w.c_str() + 1, &end, 10)
                : 0;
        if (length == 0 || errno != 0 || *end != '\0' || length > UINT32_MAX)
            return false;
        out.push_back({kro::vdrive::ObjectKind::Block, static_cast<uint32_t>(length)});
    }
    return true;
}

// Partition `partition` of drive n in `dir`, in the notation.
inline std::string draw_tape(const std::string &dir, int n, uint32_t partition = 0) {
    std::vector<kro::vdrive::TapeObject> objects;
    EXPECT_EQ(kro::vdrive::tape_objects(dir, n, partition, objects), "");
    std::string text;
    for (const auto &o : objects) {
        if (!text.empty())
            text += ' ';
        text += o.kind == kro::vdrive::ObjectKind::FileMark ? "FM" : "B" + std::to_string(o.length);
    }
    return text;
}

// Where the head stands after a tape is built.
enum class Head { AtEndOfData, AtStart };

// Writes the tape of `notation` on the tape node `node` from its beginning,
// through the device layer as any program writes it: every block is a
// write, every file mark a write-file-mark, and what stood there before is
// gone. Block k of the tape (counting file marks) holds block(length, k).
// Returns an empty string, or what went wrong.
inline std::string build_tape(const std::string &node, const std::string &notation,
                              Head head = Head::AtEndOfData) {
    std::vector<kro::vdrive::TapeObject> objects;
    if (!parse_tape(notation, objects))
        return "not a tape: \"" + notation + "\"";
    const int fd = kro::device::open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return "cannot open " + node + ": " + std::strerror(errno);
    std::string failure;
    auto mtop = [&](short op, int count, const char *what) {
        struct mtop m {};
        m.mt_op = op;
        m.mt_count = count;
        if (failure.empty() && kro::device::ioctl(fd, MTIOCTOP, &m) != 0)
            failure = std::string(what) + " on " + node + ": " + std::strerror(errno);
    };
    mtop(MTREW, 1, "rewind");
    if (objects.empty())
        mtop(MTERASE, 1, "erase");
    for (std::size_t k = 0; k < objects.size() && failure.empty(); ++k) {
        if (objects[k].kind == kro::vdrive::ObjectKind::FileMark) {
            mtop(MTWEOF, 1, "file mark");
            continue;
        }
        const auto b = block(static_cast<int>(objects[k].length), static_cast<int>(k));
        if (kro::device::write(fd, b.data(), b.size()) != static_cast<ssize_t>(b.size()))
            failure =
                "write of block " + std::to_string(k) + " on " + node + ": " + std::strerror(errno);
    }
    // Data not followed by a file mark: a record space back and forth
    // leaves the driver with nothing to write at close or rewind.
    if (!objects.empty() && objects.back().kind == kro::vdrive::ObjectKind::Block) {
        mtop(MTBSR, 1, "backward record space");
        mtop(MTFSR, 1, "forward record space");
    }
    if (head == Head::AtStart)
        mtop(MTREW, 1, "rewind");
    if (kro::device::close(fd) != 0 && failure.empty())
        failure = "close of " + node + ": " + std::strerror(errno);
    return failure;
}

// A library descriptor on drive n's tape node with the file-mark
// verification of the Linux entries switched off, for tests that count file
// marks as the driver reports them; null when the open fails.
inline kro_descriptor open_without_eof_checks(int n = 0, int rdonly = 0) {
    const std::string node = "/dev/nst" + std::to_string(n);
    kro_descriptor d = kro_open_logical(node.c_str(), kro_get_os(), "", rdonly);
    if (d != nullptr)
        d->flags &= ~KRO_FLAG_VERIFY_EOFS;
    return d;
}

class VDriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.emplace();
        setenv("KRO_VDRIVE", dir().c_str(), 1);
        kro_debug = 0;
        if (creates_drive_zero()) {
            ASSERT_EQ(kro::vdrive::create_drive(dir(), 0, options()), "");
        }
    }

    void TearDown() override {
        for (kro_descriptor d : descriptors_)
            kro_close(d);
        descriptors_.clear();
        for (int fd : nodes_)
            kro::device::close(fd);
        nodes_.clear();
        unsetenv("KRO_VDRIVE");
        dir_.reset();
    }

    // Drive 0 as SetUp creates it, and whether it does: not for tests that
    // create every drive themselves.
    virtual kro::vdrive::CreateOptions options() const { return {}; }
    virtual bool creates_drive_zero() const { return true; }

    // Starts over with a new drive directory, for table-driven cases that
    // each need an untouched tape.
    void fresh_drive() {
        TearDown();
        SetUp();
    }

    // A drive of the model `key` with a tape of `mb` megabytes (0: the
    // model's own), for options() and create().
    static kro::vdrive::CreateOptions persona(const char *key, uint64_t mb = 0) {
        kro::vdrive::CreateOptions o;
        o.persona = key;
        o.capacity_mb = mb;
        return o;
    }

    // Drive n of the model `key` with a tape of `mb` megabytes loaded.
    void create(const char *key, int n = 0, uint64_t mb = 10) {
        ASSERT_EQ(kro::vdrive::create_drive(dir(), n, persona(key, mb)), "");
    }

    void set(const std::string &setting, int n = 0) {
        ASSERT_EQ(kro::vdrive::apply_setting(dir(), n, setting), "");
    }

    // The tape of drive n in the notation, and the tape built from it.
    std::string tape(int n = 0, uint32_t partition = 0) const {
        return draw_tape(dir(), n, partition);
    }
    void build(const std::string &notation, int n = 0, Head head = Head::AtEndOfData) {
        ASSERT_EQ(build_tape("/dev/nst" + std::to_string(n), notation, head), "");
    }

    kro::vdrive::DriveState state(int n = 0) const {
        kro::vdrive::DriveState s{};
        EXPECT_EQ(kro::vdrive::read_state(dir(), n, s), "");
        return s;
    }

    // A library descriptor on /dev/nst0, closed at the end of the test
    // unless the test closes it itself (then call forget()).
    kro_descriptor open_drive(const char *drivid = "", int rdonly = 0) {
        return kept(kro_open_logical("/dev/nst0", kro_get_os(), drivid, rdonly));
    }
    void forget(kro_descriptor d) { std::erase(descriptors_, d); }

    // A descriptor on /dev/nst0 at the beginning of the tape, closed as
    // open_drive's are, without the file-mark verification (the tests using
    // it count file marks as the driver reports them).
    kro_descriptor rewound() {
        kro_descriptor d = kept(open_without_eof_checks());
        EXPECT_NE(d, nullptr);
        EXPECT_EQ(kro_rewind(d), 0) << kro_get_error(nullptr);
        return d;
    }

    // A device node opened through the device layer, closed at the end of
    // the test unless closed through close_node().
    int open_node(const char *name, int flags = O_RDWR | O_NONBLOCK) {
        int fd = kro::device::open(name, flags);
        if (fd >= 0)
            nodes_.push_back(fd);
        return fd;
    }
    int close_node(int fd) {
        std::erase(nodes_, fd);
        return kro::device::close(fd);
    }
    int mtop(int fd, int op, int count) {
        struct mtop m {};
        m.mt_op = static_cast<short>(op);
        m.mt_count = count;
        return kro::device::ioctl(fd, MTIOCTOP, &m);
    }
    struct mtget status(int fd) {
        struct mtget g {};
        EXPECT_EQ(kro::device::ioctl(fd, MTIOCGET, &g), 0);
        return g;
    }

    const std::string &dir() const { return dir_->path(); }

  private:
    kro_descriptor kept(kro_descriptor d) {
        if (d != nullptr)
            descriptors_.push_back(d);
        return d;
    }

    std::optional<TempDir> dir_;
    std::vector<kro_descriptor> descriptors_;
    std::vector<int> nodes_;
};

// The fixture for tests that create every drive they use themselves.
class VDriveDirTest : public VDriveTest {
  protected:
    bool creates_drive_zero() const override { return false; }
};

// The deleter of a std::unique_ptr that owns what the C function F frees
// (kro_close, kro_free_stat, ...); F's result is not looked at.
template <auto F> struct FreeWith {
    template <class T> void operator()(T *p) const { F(p); }
};

using Descriptor = std::unique_ptr<kro_descriptor_buf, FreeWith<kro_close>>;
using Stats = std::unique_ptr<kro_stat, FreeWith<kro_free_stat>>;

inline std::string stat_text(const kro_stat *b, int n) {
    return b->value[n] != nullptr ? b->value[n] : "(absent)";
}

// The descriptors this process has open (and the one reading them).
inline int open_fd_count() {
    int n = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (readdir(dir) != nullptr)
        ++n;
    closedir(dir);
    return n;
}

// A descriptor as a fresh logical open leaves it, without any table entry
// behind it: enough for the error machinery, which only reads the fields.
inline std::unique_ptr<kro_descriptor_buf>
fresh_descriptor(const char *basename = "/dev/nst0", int **errortrans = kro_trans_table_Linux) {
    auto d = std::make_unique<kro_descriptor_buf>();
    d->basename = const_cast<char *>(basename);
    d->errortrans = errortrans;
    d->which_is_open = -1;
    d->which_is_default = 0;
    d->current_blocksize = -1;
    d->scsi_descriptor = -1;
    d->last_pos = -1;
    return d;
}

} // namespace kro::testing
