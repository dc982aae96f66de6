// No C++ exception reaches a C caller: an operation that fails to allocate
// reports KRO_ENOMEM with its message, and the device door -1 with errno
// ENOMEM. The program replaces operator new to run out of memory on demand.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "device/device.h"
#include "kro.h"
#include "vdrive_fixture.h"

namespace {

// Allocations still granted before every further one fails; negative
// while memory is not limited.
long allocations_left = -1;
bool allocation_refused = false;

} // namespace

void *operator new(std::size_t size) {
    if (allocations_left == 0) {
        allocation_refused = true;
        throw std::bad_alloc();
    }
    if (allocations_left > 0)
        --allocations_left;
    if (void *p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// Kept out of line: inlined, the compiler would see new-expressions' memory
// go to free() and warn of a mismatch.
[[gnu::noinline]] void operator delete(void *p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

using kro::testing::fresh_descriptor;
using kro::testing::VDriveTest;

// Grants `granted` allocations, then refuses every one until it ends.
// Nothing that allocates (the test's own checks included) may run while it
// stands.
class MemoryLimit {
  public:
    explicit MemoryLimit(long granted) {
        allocation_refused = false;
        allocations_left = granted;
    }
    ~MemoryLimit() { allocations_left = -1; }
    MemoryLimit(const MemoryLimit &) = delete;
    MemoryLimit &operator=(const MemoryLimit &) = delete;
};

struct Outcome {
    bool failed;
    int code;
    std::string message;
};

// Runs `call` with memory exhausted from its first allocation on.
Outcome without_memory(const std::function<bool()> &call) {
    bool failed;
    {
        MemoryLimit limit(0);
        failed = call();
    }
    int code = 0;
    const char *message = kro_get_error(&code);
    return {failed, code, message};
}

// A stream holding `text`, read from its start.
std::FILE *stream_of(const char *text) {
    std::FILE *f = std::tmpfile();
    std::fputs(text, f);
    std::rewind(f);
    return f;
}

TEST(CBorder, OperationsReportOutOfMemory) {
    kro_stat_buf record = kro_alloc_stat();
    ASSERT_NE(record, nullptr);
    // A value with a line end is flattened in a copy before it is written.
    record->value[KRO_PRODUCT_ID] = strdup("a product name\nthat spans two lines");
    auto d = fresh_descriptor();
    d->prod_id = strdup("a product identification longer than a short string");
    std::FILE *out = std::tmpfile();
    std::FILE *dump = stream_of("KRO_PRODUCT_ID is a product name longer than a short string\n"
                                "- is -\n");

    struct Case {
        const char *name;
        std::function<bool()> call; // true when the operation reports failure
    };
    const Case cases[] = {
        {"kro_open", [] { return kro_open("/dev/tape/by-name/a-long-drive-name", 0) == nullptr; }},
        {"kro_dump_stats", [&] { return kro_dump_stats(record, out) == -1; }},
        {"kro_undump_stats", [&] { return kro_undump_stats(record, dump) == -1; }},
        {"kro_scsi_set_compression", [&] { return kro_scsi_set_compression(d.get(), 1) == -1; }},
    };
    for (const Case &c : cases) {
        const Outcome o = without_memory(c.call);
        EXPECT_TRUE(o.failed) << c.name;
        EXPECT_EQ(o.code, KRO_ENOMEM) << c.name;
        EXPECT_EQ(o.message, std::string(c.name) + ": out of memory\n");
    }

    std::fclose(dump);
    std::fclose(out);
    std::free(d->prod_id);
    kro_free_stat(record);
}

class CBorderDrive : public VDriveTest {};

// The virtual drive's registry of open files sits behind the device door,
// which answers as the system call would.
TEST_F(CBorderDrive, DeviceDoorFailsLikeASystemCall) {
    const std::string path = "/dev/nst0";
    int fd;
    int err;
    {
        MemoryLimit limit(0);
        errno = 0;
        fd = kro::device::open(path.c_str(), O_RDONLY);
        err = errno;
    }
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(err, ENOMEM);

    fd = kro::device::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(kro::device::close(fd), 0);
}

// Memory running out at any point of an open by name (table lookup, the
// drive's identification through its statistics, the virtual drive behind
// the door) leaves a descriptor or a failure with its code, and the next
// open works.
TEST_F(CBorderDrive, OpenByNameSurvivesMemoryRunningOutAnywhere) {
    for (long granted = 0;; ++granted) {
        kro_descriptor d;
        bool refused;
        {
            MemoryLimit limit(granted);
            d = kro_open("/dev/nst0", 0);
            refused = allocation_refused;
        }
        if (d != nullptr)
            kro_close(d);
        else
            EXPECT_NE(kro_errno, KRO_SUCCESS) << "after " << granted << " allocations";
        if (!refused) {
            EXPECT_NE(d, nullptr) << kro_get_error(nullptr);
            break;
        }
    }
    kro_descriptor d = kro_open("/dev/nst0", 0);
    ASSERT_NE(d, nullptr) << kro_get_error(nullptr);
    kro_close(d);
}

// Standard output goes nowhere while an operation prints (the printouts of
// the SCSI utilities), so that hundreds of runs do not flood the log.
class Silenced {
  public:
    Silenced() : saved_(dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~Silenced() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    Silenced(const Silenced &) = delete;
    Silenced &operator=(const Silenced &) = delete;

  private:
    int saved_;
};

struct Operation {
    const char *name;
    std::function<int(kro_descriptor)> run;
};

class CBorderOperations : public VDriveTest {
  protected:
    kro::vdrive::CreateOptions options() const override { return persona("lto9", 20); }
};

// Memory running out at any point of a public operation on a drive: the
// operation returns, with whatever outcome it reports, and no exception
// reaches its caller; the drive opens again afterwards.
TEST_F(CBorderOperations, NoExceptionLeavesAnOperationWhereverMemoryRunsOut) {
    ASSERT_EQ(kro::vdrive::create_drive(dir(), 1, persona("lto9", 20)), "");
    static unsigned char block[4096];
    std::FILE *null = std::fopen("/dev/null", "w");
    const std::vector<Operation> operations = {
        {"kro_open", [](kro_descriptor) {
             kro_descriptor d = kro_open("/dev/nst1", 0);
             return d != nullptr ? kro_close(d) : -1;
         }},
        {"kro_get_driveid", [](kro_descriptor) {
             char *id = kro_get_driveid("/dev/nst0", kro_get_os());
             std::free(id);
             return 0;
         }},
        {"kro_write", [](kro_descriptor d) { return kro_write(d, block, sizeof block); }},
        {"kro_read", [](kro_descriptor d) {
             kro_rewind(d);
             return kro_read(d, block, sizeof block);
         }},
        {"kro_skip_fm", [](kro_descriptor d) { return kro_skip_fm(d, 1); }},
        {"kro_writefm", [](kro_descriptor d) { return kro_writefm(d); }},
        {"kro_status", [](kro_descriptor d) { return kro_status(d, 0); }},
        {"kro_get_status_record", [](kro_descriptor d) {
             kro_status_record r;
             return kro_get_status_record(d, &r);
         }},
        {"kro_get_stats", [](kro_descriptor d) {
             kro_stat_buf b = kro_alloc_stat();
             const int r = b != nullptr ? kro_get_stats(d, b) : -1;
             kro_free_stat(b);
             return r;
         }},
        {"kro_init_statdb", [](kro_descriptor d) {
             kro_statdb_buf *h = kro_init_statdb(d);
             const int r = h != nullptr ? kro_update_statdb(d, h) : -1;
             kro_free_statdbs(h);
             return r;
         }},
        {"kro_get_health", [](kro_descriptor d) {
             kro_health h;
             return kro_get_health(d, &h);
         }},
        {"kro_get_log_page", [](kro_descriptor d) {
             static unsigned char page[KRO_LOG_PAGE_MAX];
             return kro_get_log_page(d, 0x2E, page, KRO_LOG_PAGE_MAX);
         }},
        {"kro_inquire", [](kro_descriptor d) { return kro_inquire(d); }},
        {"kro_modesense", [](kro_descriptor d) { return kro_modesense(d); }},
        {"kro_logsense", [](kro_descriptor d) { return kro_logsense(d); }},
        {"kro_get_partitions", [](kro_descriptor d) {
             kro_partbuf p = kro_alloc_parts();
             const int r = p != nullptr ? kro_get_partitions(d, p) : -1;
             kro_free_parts(p);
             return r;
         }},
        {"kro_cur_part", [](kro_descriptor d) { return kro_cur_part(d); }},
        {"kro_locate_part", [](kro_descriptor d) { return kro_locate_part(d, 0, 0); }},
        {"kro_all_scsi", [](kro_descriptor d) {
             kro_all_scsi(d);
             return kro_write(d, block, sizeof block);
         }},
        {"kro_get_block_limits", [](kro_descriptor d) {
             long lo, hi;
             return kro_get_block_limits(d, &lo, &hi);
         }},
        {"kro_write_vol_label", [](kro_descriptor d) {
             kro_rewind(d);
             return kro_write_vol_label(d, KRO_ANSI_HEADER, "VOL001");
         }},
        {"kro_verify_vol_label", [](kro_descriptor d) {
             char volume[7] = "VOL001";
             kro_rewind(d);
             return kro_verify_vol_label(d, KRO_ANSI_HEADER, volume, 0, 0);
         }},
        {"kro_list_all", [](kro_descriptor d) { return kro_list_all(d) != nullptr ? 0 : -1; }},
        {"kro_get_mode", [](kro_descriptor d) {
             int density, mode, blocksize;
             return kro_get_mode(d, &density, &mode, &blocksize) != nullptr ? 0 : -1;
         }},
        {"kro_describe_dev", [null](kro_descriptor d) { return kro_describe_dev(d, "/dev/nst0", null); }},
        {"kro_list_supported", [null](kro_descriptor) { return kro_list_supported(null); }},
        {"kro_write_partitions", [](kro_descriptor d) {
             kro_partbuf p = kro_alloc_parts();
             int r = p != nullptr ? kro_get_partitions(d, p) : -1;
             if (r >= 0 && kro_set_nparts(p, 1) >= 0 && kro_set_part_size(p, 0, 5) >= 0)
                 r = kro_write_partitions(d, p);
             kro_free_parts(p);
             return r;
         }},
        {"kro_skip_part", [](kro_descriptor d) { return kro_skip_part(d, 1); }},
        {"kro_set_mount_partition", [](kro_descriptor d) { return kro_set_mount_partition(d, 0); }},
        {"kro_dump_partitions", [null](kro_descriptor d) {
             kro_partbuf p = kro_alloc_parts();
             const int r = p != nullptr && kro_get_partitions(d, p) >= 0 ? kro_dump_partitions(p, null)
                                                                         : -1;
             kro_free_parts(p);
             return r;
         }},
        {"kro_scsi_locate", [](kro_descriptor d) { return kro_scsi_locate(d, 0); }},
        {"kro_get_compression", [](kro_descriptor d) { return kro_get_compression(d); }},
        {"kro_clear_stats", [](kro_descriptor d) { return kro_clear_stats(d); }},
        {"kro_init_stats", [](kro_descriptor d) {
             kro_stat_buf *pair = kro_init_stats(d);
             const int r = pair != nullptr ? kro_update_stats(d, pair) : -1;
             kro_free_stats(pair);
             return r;
         }},
        {"kro_dump_rsdata", [null](kro_descriptor d) { return kro_dump_rsdata(d, null); }},
        {"kro_verify_blank", [](kro_descriptor d) { return kro_verify_blank(d); }},
        {"kro_set_mode", [](kro_descriptor d) { return kro_set_mode(d, 0, 0, 0) != nullptr ? 0 : -1; }},
        {"kro_skip_to_double_fm", [](kro_descriptor d) {
             kro_rewind(d);
             return kro_skip_to_double_fm(d);
         }},
        {"kro_unload", [](kro_descriptor d) { return kro_unload(d); }},
        {"kro_translate_error", [](kro_descriptor d) {
             errno = EIO;
             return kro_translate_error(d, KRO_OPN_READ, "kro_read", -1, "a read()", 1);
         }},
        {"kro_describe_error", [](kro_descriptor d) {
             errno = EIO;
             return kro_describe_error(d, KRO_OPN_READ, "kro_read", -1, -1, "a read()", 1);
         }},
    };
    for (const Operation &op : operations) {
        for (long granted = 0;; ++granted) {
            kro_descriptor d = kro_open_logical("/dev/nst0", kro_get_os(), "", 0);
            ASSERT_NE(d, nullptr) << op.name << " after " << granted << " allocations: "
                                  << kro_get_error(nullptr);
            bool escaped = false;
            bool refused;
            {
                Silenced quiet;
                MemoryLimit limit(granted);
                try {
                    op.run(d);
                } catch (...) {
                    escaped = true;
                }
                refused = allocation_refused;
            }
            EXPECT_FALSE(escaped) << op.name << " let an exception out after " << granted
                                  << " allocations";
            kro_close(d);
            if (!refused || escaped)
                break;
        }
    }
    std::fclose(null);
}

} // namespace
