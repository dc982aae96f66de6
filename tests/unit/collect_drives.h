// Virtual drives in a temporary directory, named to the library through
// KRO_VDRIVE, for the tests of statistics, open by name and the end-of-data
// checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kro.h"
#include "vdrive/vdrive.h"

namespace kro::testing {

class VirtualDriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kro-collect-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
        setenv("KRO_VDRIVE", dir_.c_str(), 1);
        kro_debug = 0;
    }
    void TearDown() override {
        unsetenv("KRO_VDRIVE");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Drive n with a tape of `mb` megabytes loaded.
    void create(const char *persona, int n = 0, uint64_t mb = 10) {
        kro::vdrive::CreateOptions o;
        o.persona = persona;
        o.capacity_mb = mb;
        ASSERT_EQ(kro::vdrive::create_drive(dir_, n, o), "");
    }
    void set(const char *setting, int n = 0) {
        ASSERT_EQ(kro::vdrive::apply_setting(dir_, n, setting), "");
    }

    std::string dir_;
};

struct DescriptorClose {
    void operator()(kro_descriptor_buf *d) const { kro_close(d); }
};
using Descriptor = std::unique_ptr<kro_descriptor_buf, DescriptorClose>;

struct StatFree {
    void operator()(kro_stat *b) const { kro_free_stat(b); }
};
using Stats = std::unique_ptr<kro_stat, StatFree>;

inline std::string stat_text(const kro_stat *b, int n) {
    return b->value[n] != nullptr ? b->value[n] : "(absent)";
}

} // namespace kro::testing
