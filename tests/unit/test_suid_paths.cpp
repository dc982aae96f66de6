// The library's privileged paths end to end: each operation runs once
// directly and once through the real kro_suid (first on the search path,
// not set-user-id, so it serves the same virtual drive), from the same
// starting drive; the outcomes and what the drive holds afterwards must
// agree. The test runs as root, so the library is told to behave as an
// unprivileged process would.
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "background/suid_helper.h"
#include "kro.h"
#include "stream_capture.h"
#include "vdrive_fixture.h"

namespace {

using kro::testing::Head;

struct Outcome {
    int result; // the sign is compared: helpers report through kro_wait's 0 or -1
    int code;
    std::string message;
    std::string data; // what the operation handed back (a record, an identifier)
    std::string drive;
};

void PrintTo(const Outcome &o, std::ostream *os) {
    *os << "{" << o.result << ", " << kro_ascii_error[o.code] << ", \"" << o.message << "\", \""
        << o.data << "\", " << o.drive << "}";
}

bool operator==(const Outcome &a, const Outcome &b) {
    return (a.result < 0) == (b.result < 0) && a.code == b.code && a.message == b.message &&
           a.data == b.data && a.drive == b.drive;
}

using Operation = std::function<int(kro_descriptor, std::string &data)>;

// The values of a statistics record that come from the drive (the
// descriptor's own counters are filled by the caller in both paths).
std::string drive_values(const kro_stat *b) {
    std::string text;
    for (int n : {KRO_VENDOR_ID, KRO_PRODUCT_ID, KRO_FIRMWARE, KRO_SERIAL_NUM, KRO_READ_ERRORS,
                  KRO_WRITE_ERRORS, KRO_BOT})
        text += kro::testing::stat_text(b, n) + ";";
    return text;
}

// One record for the whole test: freeing it would reset the outcome.
int get_stats(kro_descriptor d, std::string &data) {
    static kro_stat_buf b = kro_alloc_stat();
    const int r = kro_get_stats(d, b);
    data = drive_values(b);
    return r;
}

// While it lives, the library behaves as an unprivileged process (when
// asked to) and finds the helper in `dir` first.
class Unprivileged {
  public:
    Unprivileged(const std::string &dir, bool on = true) {
        const char *path = std::getenv("PATH");
        saved_ = path != nullptr ? path : "";
        setenv("PATH", (dir + ":" + saved_).c_str(), 1);
        kro::pretend_unprivileged(on);
    }
    ~Unprivileged() {
        kro::pretend_unprivileged(false);
        setenv("PATH", saved_.c_str(), 1);
    }

  private:
    std::string saved_;
};

// The partition table read, as its dump; unchanged ("untouched") when
// the read fails.
int get_partitions(kro_descriptor d, std::string &data) {
    kro_part_table table{};
    table.n_parts = -7; // a mark that a failed read must leave alone
    const int r = kro_get_partitions(d, &table);
    const int code = kro_errno;
    const std::string message = kro_get_error(nullptr);
    if (table.n_parts == -7) {
        data = "untouched";
    } else {
        data = kro::testing::printed([&](FILE *f) { kro_dump_partitions(&table, f); });
    }
    kro_errno = code;
    kro_eprintf("%s", message.c_str());
    return r;
}

// A table of two partitions of 4 and 5 megabytes (the tape holds 10),
// handed to `op`.
int with_table(kro_descriptor d, int (*op)(kro_descriptor, kro_partbuf)) {
    kro_part_table table{};
    table.n_parts = 1;
    table.max_parts = 1;
    table.partsizes[0] = 4;
    table.partsizes[1] = 5;
    return op(d, &table);
}

class PrivilegedPaths : public kro::testing::VDriveTest {
  protected:
    // The helper found first on the search path: the real one unless a
    // test puts a stand-in here.
    std::string helper_dir = std::string(KRO_BINARY_DIR) + "/tools/kro_suid";

    std::string drive_summary() {
        const auto s = state();
        return tape() + " | compression " + std::to_string(s.compression) + " density " +
               std::to_string(s.density) + " partitions " + std::to_string(s.partitions) + " at " +
               std::to_string(s.partition) + "/" + std::to_string(s.position);
    }

    // Runs `op` on a drive freshly built from `notation`, directly or
    // through the helper.
    Outcome run(const std::string &notation, const Operation &op, bool privileged,
                const char *persona = nullptr, bool writes_tape = false) {
        fresh_drive();
        if (persona != nullptr) {
            EXPECT_EQ(kro::vdrive::remove_drive(dir(), 0), "");
            create(persona);
        }
        build(notation, 0, Head::AtStart);
        // As the helper opens it: read-write only to write the tape.
        kro_descriptor d = kro_open("/dev/nst0", writes_tape ? 0 : 1);
        EXPECT_NE(d, nullptr) << kro_get_error(nullptr);
        if (d == nullptr)
            return {};
        if (privileged)
            d->flags |= KRO_FLAG_SUID_SCSI;
        Outcome o;
        errno = 0; // the messages name the system's error number
        {
            const Unprivileged pretending(helper_dir, privileged);
            o.result = op(d, o.data);
            o.code = kro_errno;
            o.message = kro_get_error(nullptr);
        }
        kro_close(d);
        o.drive = drive_summary();
        return o;
    }
};

// The helper's letters the library does not start by itself (-e, -b, -d)
// run through the same background plumbing.
Operation helper_only(std::vector<const char *> args, const Operation &direct) {
    return [args, direct](kro_descriptor d, std::string &data) {
        if (!kro::running_unprivileged())
            return direct(d, data);
        std::vector<const char *> line = args;
        line.push_back(d->basename);
        return kro::run_suid_helper(d, std::span<const char *const>(line), nullptr);
    };
}

TEST_F(PrivilegedPaths, EachOperationAgreesWithTheDirectPath) {
    struct Case {
        const char *name;
        const char *tape;
        Operation op;
        const char *persona = nullptr;
        bool writes_tape = false;
    };
    const Case cases[] = {
        {"-s", "B100 FM", get_stats},
        {"-c", "B100 FM", [](kro_descriptor d, std::string &) { return kro_clear_stats(d); }},
        {"-v blank", "", [](kro_descriptor d, std::string &) { return kro_verify_blank(d); }},
        {"-v written", "B100 FM",
         [](kro_descriptor d, std::string &) { return kro_verify_blank(d); }},
        {"-C", "", [](kro_descriptor d, std::string &) { return kro_set_compression(d, 0); }},
        {"-e", "B100 FM B100",
         helper_only({"-e"}, [](kro_descriptor d, std::string &) { return kro_erase(d); }), nullptr,
         true},
        {"-b", "",
         helper_only({"-b", "1024"},
                     [](kro_descriptor d, std::string &) { return kro_set_blocksize(d, 1024); })},
        {"-d", "",
         helper_only({"-d", "66"},
                     [](kro_descriptor d, std::string &) {
                         kro_set_mode_dev(d, d->basename, 0);
                         return kro_set_hwdens(d, 66);
                     })},
        {"-l", "B100 B100 FM B100",
         [](kro_descriptor d, std::string &) { return kro_scsi_locate(d, 3); }},
        {"-l past the data", "B100",
         [](kro_descriptor d, std::string &) { return kro_scsi_locate(d, 40); }},
        {"-p", "B100 FM", get_partitions, "ait2"},
        {"-u", "",
         [](kro_descriptor d, std::string &) { return with_table(d, kro_write_partitions); },
         "ait2"},
        {"-A", "",
         [](kro_descriptor d, std::string &) {
             return with_table(
                 d, [](kro_descriptor d, kro_partbuf p) { return kro_format_ait(d, 1, p); });
         },
         "ait2"},
        {"-M", "", [](kro_descriptor d, std::string &) { return kro_set_mount_partition(d, 1); },
         "ait2"},
        {"-L", "B100 B100 FM",
         [](kro_descriptor d, std::string &) { return kro_locate_part(d, 1, 0); }, "ait2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome direct = run(c.tape, c.op, false, c.persona, c.writes_tape);
        const Outcome helper = run(c.tape, c.op, true, c.persona, c.writes_tape);
        EXPECT_EQ(helper, direct);
        // Erasing through the helper erases.
        if (c.writes_tape) {
            EXPECT_GE(direct.result, 0) << direct.message;
        }
        // The partition drive answers every partition letter: the paths
        // agree on a success, not only on a failure.
        if (c.persona != nullptr) {
            EXPECT_GE(direct.result, 0) << direct.message;
        }
    }
}

TEST_F(PrivilegedPaths, FailedStatisticsLeaveTheRecordEmptyAndTheCodeIntact) {
    const Operation busy_stats = [this](kro_descriptor d, std::string &data) {
        set("busy=1");
        return get_stats(d, data);
    };
    const Outcome direct = run("", busy_stats, false);
    const Outcome helper = run("", busy_stats, true);
    EXPECT_LT(helper.result, 0);
    EXPECT_NE(helper.code, KRO_ENXIO);
    EXPECT_EQ(helper.code, direct.code);
    EXPECT_EQ(helper.message, direct.message);
}

// Identification through the helper ("kro_suid -i"), asked when the
// drive's table entry says identification needs root.
TEST_F(PrivilegedPaths, DriveIdentificationAgrees) {
    kro_scratch p1, p2, p3;
    const int slot = kro_findslot("/dev/nst0", kro_get_os(), "", &p1, &p2, &p3);
    ASSERT_GE(slot, 0);
    char *direct = kro_get_driveid("/dev/nst0", kro_get_os());
    ASSERT_NE(direct, nullptr);

    const long flags = devtable[slot].flags;
    devtable[slot].flags |= KRO_FLAG_SUID_DRIVEID;
    char *helper = nullptr, *missing = nullptr;
    {
        const Unprivileged pretending(helper_dir);
        helper = kro_get_driveid("/dev/nst0", kro_get_os());
        missing = kro_get_driveid("/dev/nst4", kro_get_os()); // the helper prints "-1"
    }
    devtable[slot].flags = flags;

    ASSERT_NE(helper, nullptr);
    EXPECT_STREQ(helper, direct);
    EXPECT_EQ(missing, nullptr);
    std::free(direct);
    std::free(helper);
}

// A drive the helper cannot open: its "-1" line is not taken for the code.
TEST_F(PrivilegedPaths, HelperThatCannotOpenTheDriveReportsALibraryCode) {
    kro_descriptor d = kro_open_logical("/dev/nst3", kro_get_os(), "", 1);
    ASSERT_NE(d, nullptr);
    d->flags |= KRO_FLAG_SUID_SCSI;
    {
        const Unprivileged pretending(helper_dir);
        EXPECT_EQ(kro_verify_blank(d), -1);
    }
    EXPECT_EQ(kro_errno, KRO_ENOENT);
    EXPECT_STREQ(kro_get_error(nullptr), "kro_suid: no device file /dev/nst3\n\n");
    kro_close(d);
}

// A helper that dies without a report (here: not root) leaves the
// statistics record empty and reports KRO_ENXIO.
TEST_F(PrivilegedPaths, HelperThatDiesWithoutReport) {
    const kro::testing::TempDir bin;
    ASSERT_EQ(
        kro::testing::write_stand_in_helper(
            bin.path(), "#!/bin/sh\necho 'kro_suid executable not setuid root!' >&2\nexit 254\n"),
        "");
    helper_dir = bin.path();

    const Outcome o = run("B100 FM", get_stats, true);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.code, KRO_ENXIO);
    EXPECT_EQ(o.data, "(absent);(absent);(absent);(absent);(absent);(absent);(absent);");
}

} // namespace
