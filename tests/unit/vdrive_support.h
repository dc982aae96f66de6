// Helpers of the virtual-drive tests: a drive directory in a temporary
// place, KRO_VDRIVE pointing at it, and a small step language for tables of
// system-call sequences.
#pragma once

#include "device/device.h"
#include "vdrive/vdrive.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/mtio.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vdtest {

// Makes a fresh directory under $TMPDIR when that is set and not empty, else under /tmp, and
// removes it with all its contents when destroyed.
class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/kro-vdrive-XXXXXX";
        const char *base = std::getenv("TMPDIR");
        std::string t =
            base && *base ? std::string(base) + "/kro-vdrive-XXXXXX" : std::string(tmpl);
        // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated
        // buffer rather than the string's own characters.
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back('\0');
        // A test cannot proceed without its directory, so a failure to create it ends the process.
        if (::mkdtemp(buf.data()) == nullptr)
            std::abort();
        path_ = buf.data();
    }
    // Removes the directory recursively through the shell, with the path in single quotes.
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// A drive directory with drive 0 (and more on request) and KRO_VDRIVE set.
class VdriveTest : public ::testing::Test {
  protected:
    // KRO_VDRIVE is set before drive 0 is created; create_drive returns an empty string on
    // success, and otherwise the assertion shows its message.
    void SetUp() override {
        ::setenv("KRO_VDRIVE", dir_.path().c_str(), 1);
        ASSERT_EQ(kro::vdrive::create_drive(dir_.path(), 0), "");
    }
    // Closes every descriptor that open_node recorded and close_node has not yet removed.
    void TearDown() override {
        for (int fd : open_)
            kro::device::close(fd);
        ::unsetenv("KRO_VDRIVE");
    }
    // Only descriptors that opened successfully are recorded, so TearDown never closes a negative
    // value.
    int open_node(const char *name, int flags = O_RDWR | O_NONBLOCK) {
        int fd = kro::device::open(name, flags);
        if (fd >= 0)
            open_.push_back(fd);
        return fd;
    }
    int close_node(int fd) {
        // Dropping the descriptor before closing it keeps TearDown from closing it a second time.
        std::erase(open_, fd);
        return kro::device::close(fd);
    }
    int mtop(int fd, int op, int count) {
        struct mtop m {};
        // mt_op is a short, so op is narrowed.
        m.mt_op = static_cast<short>(op);
        m.mt_count = count;
        return kro::device::ioctl(fd, MTIOCTOP, &m);
    }
    struct mtget status(int fd) {
        struct mtget g {};
        // A failed MTIOCGET marks the test failed but lets it go on with the struct as the ioctl
        // left it, zero-initialized to begin with.
        EXPECT_EQ(kro::device::ioctl(fd, MTIOCGET, &g), 0);
        return g;
    }
    void set(const std::string &setting) {
        // An ASSERT inside a void helper returns only from this helper, not from the calling test.
        ASSERT_EQ(kro::vdrive::apply_setting(dir_.path(), 0, setting), "");
    }
    // The tape as text: "B1024 F B512", partition 0.
    std::string tape(int n = 0) {
        std::vector<kro::vdrive::TapeObject> objs;
        // n is the drive number; partition 0 is always read.
        EXPECT_EQ(kro::vdrive::tape_objects(dir_.path(), n, 0, objs), "");
        std::string t;
        for (auto &o : objs) {
            // Separators go only between objects, so a block of 1024, a file mark and a block of
            // 512 give "B1024 F B512", and an empty tape gives "".
            if (!t.empty())
                t += ' ';
            t += o.kind == kro::vdrive::ObjectKind::FileMark ? "F" : "B" + std::to_string(o.length);
        }
        return t;
    }
    // Constructed with the fixture before SetUp and removed only after TearDown.
    TempDir dir_;
    std::vector<int> open_;
};

} // namespace vdtest
