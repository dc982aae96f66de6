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

} // namespace
