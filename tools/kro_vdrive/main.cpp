// kro_vdrive: make and manage the virtual tape drives that stand in for real
// ones when KRO_VDRIVE names their directory.
#include "vdrive/vdrive.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Printed to standard error after every usage error and to standard output for -h or --help. The
// settings it lists are parsed by apply_settings, not here.
constexpr const char *kUsage =
    "usage: kro_vdrive create DIR N [--product ID] [--vendor V] [--revision R] [--serial S]\n"
    "                         [--capacity-mb M] [--persona P]\n"
    "       kro_vdrive list DIR\n"
    "       kro_vdrive show DIR N\n"
    "       kro_vdrive set DIR N KEY=VALUE...\n"
    "       kro_vdrive rm DIR N\n"
    "       kro_vdrive host DIR [disks=N] [sysfs=0|1] [sg=0|1]\n"
    "       kro_vdrive -h\n"
    "settings:\n"
    "  load | unload                 put the tape in the drive, or take it out\n"
    "  protect=0|1                   the tape's write-protect tab\n"
    "  not-ready=0|1                 the drive answers as if empty\n"
    "  busy=0|1                      the drive answers BUSY\n"
    "  read-error=FILE,BLOCK|none    hard read error at that block\n"
    "  write-error=FILE,BLOCK|none   hard write error when writing that block\n"
    "  error-kind=medium|hardware    sense key of the hard errors\n"
    "  recoveries=N                  every Nth block moved needs a recovery (0: none)\n"
    "  early-warning=BYTES           early warning after BYTES of data (0: near the end)\n"
    "  end=BYTES                     physical end after BYTES of data (0: the capacity)\n"
    "  corrupt-reply=off|truncate|garble   damage SCSI data-in replies\n"
    "  unit-attention=0|1            UNIT ATTENTION pending for the next command\n"
    "  tapealert=N[,N...]|none       raise TapeAlert flags 1 to 64 (lto5, lto7hh, lto9)\n"
    "host layout (without a setting, host prints it):\n"
    "  disks=N                       N disks ahead of the tapes: sg0 to sgN-1 are disks\n"
    "  sysfs=0|1                     whether the device tree (/sys) can be read\n"
    "  sg=0|1                        whether the generic SCSI driver is loaded\n";

// Exit status 2 marks a bad command line, and failure's 1 marks an error reported by the vdrive
// library. main returns whatever the command returns, so the status tells the two apart.
int usage_error(const char *message) {
    std::fprintf(stderr, "kro_vdrive: %s\n%s", message, kUsage);
    return 2;
}

int failure(const std::string &message) {
    std::fprintf(stderr, "kro_vdrive: %s\n", message.c_str());
    return 1;
}

// cmd_host also uses this to read its setting values, so host numbers follow the same rules as
// drive numbers.
bool drive_number(const char *text, int &n) { return kro::vdrive::parse_drive_number(text, n); }

// argv[0] is DIR and argv[1] is N. Every later word is an option that takes the next word as its
// value. For "create d 0 --vendor X --serial", argc is 5: --vendor takes X, then --serial is at
// i=4 with i+1=5, so it is refused as missing its value.
int cmd_create(int argc, char **argv) {
    if (argc < 2)
        return usage_error("create needs DIR and N");
    int n = 0;
    if (!drive_number(argv[1], n))
        return usage_error("bad drive number");
    kro::vdrive::CreateOptions o;
    for (int i = 2; i < argc; ++i) {
        std::string opt = argv[i];
        if (i + 1 >= argc)
            return usage_error(("missing value for " + opt).c_str());
        std::string value = argv[++i];
        if (opt == "--product")
            o.product = value;
        else if (opt == "--vendor")
            o.vendor = value;
        else if (opt == "--revision")
            o.revision = value;
        else if (opt == "--serial")
            o.serial = value;
        else if (opt == "--persona")
            o.persona = value;
        else if (opt == "--capacity-mb") {
            char *end = nullptr;
            errno = 0;
            // strtoull accepts a leading minus and negates the result into a large number, so the
            // value[0] check below refuses "-5". The end check refuses trailing text such as
            // "12MB", and zero is refused too.
            unsigned long long mb = std::strtoull(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || errno != 0 || mb == 0 || value[0] == '-')
                return usage_error("bad capacity");
            o.capacity_mb = mb;
        } else
            return usage_error(("unknown option " + opt).c_str());
    }
    if (std::string e = kro::vdrive::create_drive(argv[0], n, o); !e.empty())
        return failure(e);
    return 0;
}

// A drive whose state cannot be read is printed with its error and the listing goes on. Only a
// failure to list the directory makes the status nonzero.
int cmd_list(int argc, char **argv) {
    if (argc != 1)
        return usage_error("list needs DIR");
    std::vector<int> numbers;
    if (std::string e = kro::vdrive::list_drives(argv[0], numbers); !e.empty())
        return failure(e);
    for (int n : numbers) {
        kro::vdrive::DriveState s{};
        if (std::string e = kro::vdrive::read_state(argv[0], n, s); !e.empty()) {
            std::printf("%d: %s\n", n, e.c_str());
            continue;
        }
        // The shift by 20 divides by 1,048,576 and drops the remainder, so a capacity of 3,145,727
        // prints as 2.
        std::printf("%d: %s %s %s serial %s, %" PRIu64 " MB, %s%s\n", n, s.vendor, s.product,
                    s.revision, s.serial, s.capacity >> 20, s.loaded ? "loaded" : "unloaded",
                    s.write_protected ? ", write-protected" : "");
    }
    return 0;
}

int cmd_show(int argc, char **argv) {
    int n = 0;
    if (argc != 2)
        return usage_error("show needs DIR and N");
    if (!drive_number(argv[1], n))
        return usage_error("bad drive number");
    std::string text;
    const std::string e = kro::vdrive::describe_drive(argv[0], n, text);
    // A busy drive still shows what its record says.
    std::fputs(text.c_str(), stdout);
    // Flushing before failure writes to standard error keeps the record ahead of the error message
    // when both streams go to the same terminal.
    std::fflush(stdout);
    return e.empty() ? 0 : failure(e);
}

int cmd_set(int argc, char **argv) {
    int n = 0;
    if (argc < 3)
        return usage_error("set needs DIR, N and at least one KEY=VALUE");
    if (!drive_number(argv[1], n))
        return usage_error("bad drive number");
    // Every word from argv[2] to the end is handed over as a KEY=VALUE setting. Their meaning and
    // validation belong to apply_settings.
    if (std::string e = kro::vdrive::apply_settings(argv[0], n, {argv + 2, argv + argc});
        !e.empty())
        return failure(e);
    return 0;
}

int cmd_rm(int argc, char **argv) {
    int n = 0;
    if (argc != 2)
        return usage_error("rm needs DIR and N");
    if (!drive_number(argv[1], n))
        return usage_error("bad drive number");
    if (std::string e = kro::vdrive::remove_drive(argv[0], n); !e.empty())
        return failure(e);
    return 0;
}

// The stored layout is read first, so any key not named keeps its value. With DIR alone, the
// layout and each disk's record path are printed and nothing is written.
int cmd_host(int argc, char **argv) {
    if (argc < 1)
        return usage_error("host needs DIR");
    const std::string dir = argv[0];
    kro::vdrive::HostLayout layout;
    if (std::string e = kro::vdrive::read_host_layout(dir, layout); !e.empty())
        return failure(e);
    if (argc == 1) {
        std::printf("disks=%d\nsysfs=%d\nsg=%d\n", layout.disks, layout.sysfs ? 1 : 0,
                    layout.sg ? 1 : 0);
        for (int m = 0; m < layout.disks; ++m)
            std::printf("disk %d records its commands in %s\n", m,
                        kro::vdrive::disk_record_path(dir, m).c_str());
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string setting = argv[i];
        // Without '=', substr(0, npos) keeps the whole word as the key. The value is then empty
        // and goes to drive_number as such.
        const size_t eq = setting.find('=');
        const std::string key = setting.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : setting.substr(eq + 1);
        int n = 0;
        if (!drive_number(value.c_str(), n))
            return usage_error(("bad host setting " + setting).c_str());
        // disks must be below 1000, and sysfs and sg must be 0 or 1. Any other key or number is a
        // usage error. The error returns before the write below, so one bad setting leaves the
        // stored layout unchanged, even for settings parsed before it.
        if (key == "disks" && n < 1000)
            layout.disks = n;
        else if (key == "sysfs" && n <= 1)
            layout.sysfs = n == 1;
        else if (key == "sg" && n <= 1)
            layout.sg = n == 1;
        else
            return usage_error(("bad host setting " + setting).c_str());
    }
    if (std::string e = kro::vdrive::write_host_layout(dir, layout); !e.empty())
        return failure(e);
    return 0;
}

// Each handler receives main's argc-2 and argv+2, so its argv[0] is DIR and argc counts from
// there.
struct Command {
    const char *name;
    int (*run)(int argc, char **argv);
};

// clang-format off
constexpr Command kCommands[] = {
    {"create", cmd_create},
    {"list",   cmd_list},
    {"show",   cmd_show},
    {"set",    cmd_set},
    {"rm",     cmd_rm},
    {"host",   cmd_host},
};
// clang-format on

} // namespace

// argc < 2 is refused first, so argv[1] exists for the dispatch below. The help scan covers option
// values too: "create d 0 --serial -h" prints the usage and exits 0.
int main(int argc, char **argv) {
    if (argc < 2)
        return usage_error("no command");
    // Help wins wherever it stands: "kro_vdrive set -h" asks how to set.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    // The table is searched in order and the first exact name match runs. Anything else falls
    // through to the unknown-command error.
    for (const Command &c : kCommands)
        if (std::strcmp(argv[1], c.name) == 0)
            return c.run(argc - 2, argv + 2);
    return usage_error((std::string("unknown command ") + argv[1]).c_str());
}
