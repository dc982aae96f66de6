// Tests against virtual drives: a fresh drive directory in a temporary
// directory, named to the library through KRO_VDRIVE, with drive 0 created
// and its tape loaded. Descriptors are opened logically on /dev/nst0.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kro.h"
#include "vdrive/vdrive.h"

namespace kro::testing {

class VDriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char templ[] = "/tmp/kro_vdrive_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        setenv("KRO_VDRIVE", dir_.c_str(), 1);
        kro_debug = 0;
        ASSERT_EQ(kro::vdrive::create_drive(dir_, 0, options()), "");
    }

    void TearDown() override {
        for (kro_descriptor d : open_)
            kro_close(d);
        open_.clear();
        unsetenv("KRO_VDRIVE");
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
        dir_.clear();
    }

    // Starts over with a new drive directory, for table-driven cases that
    // each need an untouched tape.
    void fresh_drive() {
        TearDown();
        SetUp();
    }

    virtual kro::vdrive::CreateOptions options() const { return {}; }

    // A descriptor on /dev/nst0, closed at the end of the test unless the
    // test closes it itself (then call forget()).
    kro_descriptor open_drive(const char *drivid = "", int rdonly = 0) {
        kro_descriptor d = kro_open_logical("/dev/nst0", kro_get_os(), drivid, rdonly);
        if (d != nullptr)
            open_.push_back(d);
        return d;
    }
    void forget(kro_descriptor d) { std::erase(open_, d); }

    // A descriptor at the beginning of the tape. The file-mark verification
    // of the Linux entries is switched off: the tests using it count file
    // marks as the driver reports them.
    kro_descriptor rewound() {
        kro_descriptor d = open_drive();
        EXPECT_NE(d, nullptr);
        d->flags &= ~KRO_FLAG_VERIFY_EOFS;
        EXPECT_EQ(kro_rewind(d), 0) << kro_get_error(nullptr);
        return d;
    }

    void set(const std::string &setting) {
        ASSERT_EQ(kro::vdrive::apply_setting(dir_, 0, setting), "");
    }

    // The tape as text: one word per object, "B<length>" or "FM".
    std::string tape() const {
        std::vector<kro::vdrive::TapeObject> objects;
        EXPECT_EQ(kro::vdrive::tape_objects(dir_, 0, 0, objects), "");
        std::string text;
        for (const auto &o : objects) {
            if (!text.empty())
                text += ' ';
            text +=
                o.kind == kro::vdrive::ObjectKind::FileMark ? "FM" : "B" + std::to_string(o.length);
        }
        return text;
    }

    kro::vdrive::DriveState state() const {
        kro::vdrive::DriveState s{};
        EXPECT_EQ(kro::vdrive::read_state(dir_, 0, s), "");
        return s;
    }

    const std::string &dir() const { return dir_; }

  private:
    std::string dir_;
    std::vector<kro_descriptor> open_;
};

// A block of `n` bytes whose contents tell blocks apart.
inline std::vector<char> block(int n, char seed = 'a') {
    std::vector<char> b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        b[static_cast<std::size_t>(i)] = static_cast<char>(seed + i % 23);
    return b;
}

} // namespace kro::testing
