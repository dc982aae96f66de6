// Opening a drive by its device name alone, and asking the drive (or the
// privileged helper) which model it is.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "background/suid_helper.h"
#include "device/device.h"
#include "drive/generic_node.h"
#include "entry/entry_checks.h"
#include "errors/c_border.h"
#include "errors/debug_print.h"
#include "kro.h"
#include "kro/collect.h"
#include "kro/lookup.h"
#include "stats/record.h"
#include "table/lookup.h"

extern char **environ;

namespace {

// Messages of the open by name.
constexpr const char *kNoOs = "kro_open: unable to determine operating system type";
constexpr const char *kNoDeviceFile = "kro_open: there is no device file %s\n";
constexpr const char *kNoBasename = "kro_open: unable to determine drive basename.\n";
constexpr const char *kNoDriveId = "kro_open: Warning unable to determine tape drive type.\n";
constexpr const char *kUnknownDrive = "unknown";

// Only the generic entry of a system has an empty drive id, which every id fits.
constexpr const char *kGenericDriveId = "XXXXXX";

// The helper prints the drive's identifier on its first line, or this when
// it could not open the drive.
constexpr const char *kHelperOpenFailed = "-1";
constexpr std::size_t kLineSize = 512;

struct FreeText {
    void operator()(char *p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeText>;

struct StatFree {
    void operator()(kro_stat *b) const { kro_free_stat(b); }
};

struct DescriptorClose {
    void operator()(kro_descriptor_buf *d) const { kro_close(d); }
};

// A pipe end owned by one object.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// Runs "kro_suid -i basename" by program name, without a shell, and returns
// the first line it prints (line end removed); empty when there is none.
std::string ask_helper(const char *basename) {
    // Close-on-exec, so that no program another thread starts meanwhile
    // holds the write end open and keeps the read below from ending.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return {};
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return {};
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, read_end.get());
    posix_spawn_file_actions_addclose(&actions, write_end.get());

    char program[] = "kro_suid";
    char option[] = "-i";
    std::string name = basename;
    char *argv[] = {program, option, name.data(), nullptr};
    pid_t pid = -1;
    std::fflush(stdout);
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    write_end.reset();
    if (spawned != 0)
        return {};

    std::string line;
    char c;
    while (line.size() < kLineSize - 1) {
        const ssize_t n = read(read_end.get(), &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        line.push_back(c);
        if (c == '\n')
            break;
    }
    read_end.reset();
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

// Opens the drive on the system's generic entry and asks it for its
// inquiry product identifier.
std::string ask_drive(const char *basename) {
    std::unique_ptr<kro_descriptor_buf, DescriptorClose> probe(
        kro_open_logical(basename, kro_get_os(), kGenericDriveId, 1));
    if (!probe)
        return {};
    std::unique_ptr<kro_stat, StatFree> stats(kro_alloc_stat());
    if (!stats)
        return {};
    kro_get_stats(probe.get(), stats.get());
    if (kro_debug >= 4) {
        std::printf("stats at open are:\n");
        kro_dump_stats(stats.get(), stdout);
    }
    const char *product = stats->value[KRO_PRODUCT_ID];
    return product != nullptr ? product : "";
}

char *get_driveid(const char *basename, const char *os) {
    KRO_TRACE(4, "Entering: kro_get_driveid\n");
    if (basename == nullptr || os == nullptr)
        return nullptr;
    kro_scratch p1, p2, p3;
    const int slot = kro_findslot(basename, os, "", &p1, &p2, &p3);
    if (slot < 0)
        return nullptr;

    std::string id;
    if (kro::running_unprivileged() && (devtable[slot].flags & KRO_FLAG_SUID_DRIVEID) != 0) {
        KRO_TRACE(3, "Running kro_suid...\n");
        id = ask_helper(basename);
        if (id == kHelperOpenFailed)
            id.clear();
    } else {
        id = ask_drive(basename);
    }
    // A blank product identification names no drive: as an id it would fit
    // the first alias and pick some specific entry.
    if (id.empty())
        return nullptr;
    KRO_TRACE(3, "returning %s\n", id.c_str());
    return strdup(id.c_str());
}

kro_descriptor open_by_name(const char *name, int rdonly) {
    kro::begin_operation("kro_open");
    if (kro::check_pointer(name, "kro_open", "base name") < 0)
        return nullptr;
    KRO_TRACE(2, "kro_open( %s, %d )\n", name, rdonly);
    const std::string given = name;
    // The node the name leads to (a persistent name, another link, a
    // relative name) decides the drive; messages keep the caller's name.
    bool through_link = false;
    const std::string node = kro::node_of_name(given.c_str(), &through_link);

    const char *os = kro_get_os();
    if (os == nullptr) {
        kro_eprintf("%s", kNoOs);
        kro_errno = KRO_ENOTSUPPORTED;
        return nullptr;
    }
    KRO_TRACE(2, "os is %s, %s leads to %s\n", os, given.c_str(), node.c_str());
    const std::string system = os;

    // A name with nothing behind it fails here, not at the first operation.
    struct stat st {};
    const bool missing = kro::device::stat(node.c_str(), &st) < 0 &&
                         (errno == ENOENT || errno == ENOTDIR || errno == ELOOP);
    Text basename(kro_strip_to_basename(node.c_str(), system.c_str()));
    if (!basename) {
        if (missing && through_link) {
            kro_eprintf(kNoDeviceFile, given.c_str());
            kro_errno = KRO_ENOENT;
        } else {
            if (kro::names_no_device_file(devtable, node.c_str(), system.c_str()))
                kro_eprintf(kro::kNotADeviceFile, "kro_open", given.c_str());
            else
                kro_eprintf("%s", kNoBasename);
            kro_errno = KRO_ENOTSUPPORTED;
        }
        return nullptr;
    }
    KRO_TRACE(2, "basename is %s\n", basename.get());
    if (missing) {
        kro_eprintf(kNoDeviceFile, given.c_str());
        kro_errno = KRO_ENOENT;
        return nullptr;
    }

    Text driveid(kro_get_driveid(basename.get(), system.c_str()));
    KRO_TRACE(2, "drivid is %s\n", driveid ? driveid.get() : "(null)");
    if (!driveid)
        kro_eprintf("%s", kNoDriveId);

    return kro_open_logical(basename.get(), system.c_str(), driveid ? driveid.get() : kUnknownDrive,
                            rdonly);
}

} // namespace

extern "C" char *kro_get_driveid(const char *basename, const char *os) {
    return kro::c_border("kro_get_driveid", nullptr, [&] { return get_driveid(basename, os); });
}

extern "C" kro_descriptor kro_open(const char *name, int rdonly) {
    return kro::c_border("kro_open", nullptr, [&] { return open_by_name(name, rdonly); });
}
