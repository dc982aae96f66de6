// Creating, removing, listing, inspecting and configuring virtual drives.
#include "vdrive/vdrive.h"

#include "vdrive/attributes.h"
#include "vdrive/drive.h"
#include "vdrive/persona.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kro::vdrive {

namespace {

// Builds the message from the current errno, so it must run before any other call that could
// change errno.
std::string sys_error(const std::string &what) { return what + ": " + std::strerror(errno); }

// Zeroes the whole field, then copies at most size - 1 bytes, so the field always ends in at least
// one zero byte; a 10-character string put into an 8-byte field keeps its first 7 characters.
void copy_field(char *dst, size_t size, const std::string &src) {
    std::memset(dst, 0, size);
    std::memcpy(dst, src.data(), std::min(src.size(), size - 1));
}

// O_EXCL makes this fail if the path already exists. A partial write continues from where it
// stopped, and an interrupted one is retried. On failure the file may be left half written;
// create_drive then removes the whole temporary directory.
bool write_file(const std::string &path, const void *data, size_t n) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd)
        return false;
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        ssize_t w = ::write(fd.get(), p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

std::string drive_name(int n) { return "drive " + std::to_string(n); }

// Unlinks each entry directly under path, then removes path itself. No failure is reported, so
// remove_drive checks with lstat afterwards whether the directory is gone.
void remove_tree(const std::string &path) {
    if (DIR *dp = ::opendir(path.c_str())) {
        while (struct dirent *e = ::readdir(dp)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            ::unlink((path + "/" + e->d_name).c_str());
        }
        ::closedir(dp);
    }
    ::rmdir(path.c_str());
}

} // namespace

namespace {

// A holder above zero means the exception named the process holding the lock; otherwise the text
// stays generic.
std::string busy_text(const std::string &dir, int n, const DriveBusy &busy) {
    return drive_name(n) + " in " + dir + " is busy: " +
           (busy.holder > 0 ? "process " + std::to_string(busy.holder) : "another process") +
           " holds it";
}

// What kept Drive::open from opening drive n, from its errno.
std::string open_failure(const std::string &dir, int n) {
    // Must run with errno as Drive::open left it. ENOENT is split by whether the drive directory
    // itself exists, so the message names the level that is missing.
    if (errno == ENOENT) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) < 0)
            return "no drive directory " + dir;
        return "no " + drive_name(n) + " in " + dir;
    }
    if (errno == EIO)
        return "the image of " + drive_name(n) + " in " + dir + " is corrupt";
    return sys_error("cannot open " + drive_name(n) + " in " + dir);
}

} // namespace

// Returns an empty string with d set on success. When DriveBusy is thrown the assignment never
// happens, so d keeps whatever it held before.
std::string open_drive(const std::string &dir, int n, std::unique_ptr<Drive> &d) {
    try {
        d = Drive::open(dir, n);
    } catch (const DriveBusy &busy) {
        return busy_text(dir, n, busy);
    }
    return d ? "" : open_failure(dir, n);
}

// The lock is held for the whole of fn, and fn's message is returned. guard is destroyed before d,
// since locals leave scope in reverse order. *busy, when given, tells a DriveBusy apart from every
// other failure, whether Drive::open, lock or fn threw it.
std::string with_locked_drive(const std::string &dir, int n,
                              const std::function<std::string(Drive &)> &fn, bool *busy) {
    if (busy != nullptr)
        *busy = false;
    std::unique_ptr<Drive> d;
    try {
        d = Drive::open(dir, n);
        if (!d)
            return open_failure(dir, n);
        Drive::Lock guard = d->lock();
        return fn(*d);
    } catch (const DriveBusy &holder) {
        if (busy != nullptr)
            *busy = true;
        return busy_text(dir, n, holder);
    }
}

// Takes no lock. A missing file, a short read or a record failing state_is_sane all give false,
// and out may already be partly overwritten then.
bool read_record_unlocked(const std::string &dir, int n, DriveState &out) {
    UniqueFd fd(::open((drive_directory(dir, n) + "/state").c_str(), O_RDONLY | O_CLOEXEC));
    return fd && ::pread(fd.get(), &out, sizeof out, 0) == static_cast<ssize_t>(sizeof out) &&
           state_is_sane(out);
}

// Accepts 1 to 5 decimal digits with no leading zero except "0" itself, so each number has one
// spelling: "007" and "12a" fail, "42" gives 42. The 5-digit cap keeps stoi from overflowing
// before the kMaxDriveNumber check.
bool parse_drive_number(const std::string &text, int &n) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos ||
        (text.size() > 1 && text[0] == '0'))
        return false;
    n = std::stoi(text);
    return n <= kMaxDriveNumber;
}

// Every check (range, directory, persona, existing drive, capacity) comes before anything is
// written, so a refused request leaves no trace.
std::string create_drive(const std::string &dir, int n, const CreateOptions &o) {
    if (n < 0 || n > kMaxDriveNumber)
        return "drive number " + std::to_string(n) + " out of range";
    struct stat st {};
    if (::stat(dir.c_str(), &st) < 0 || !S_ISDIR(st.st_mode))
        return "no drive directory " + dir;
    const Persona *p = find_persona(o.persona.c_str());
    if (p == nullptr)
        return "unknown persona " + o.persona;
    const std::string final_dir = drive_directory(dir, n);
    if (::lstat(final_dir.c_str(), &st) == 0)
        return drive_name(n) + " already exists in " + dir;
    // A capacity_mb of 0 means the persona's default. The cap of 2^30 MB keeps mb << 20 within 64
    // bits, since that is 2^50 bytes.
    uint64_t mb = o.capacity_mb != 0 ? o.capacity_mb : p->default_capacity_mb;
    if (mb > (1ull << 30))
        return "capacity " + std::to_string(mb) + " MB too large";

    // Value-initialised, so every field not set below, the counters included, starts at zero.
    DriveState s{};
    std::memcpy(s.magic, kStateMagic, sizeof s.magic);
    s.version = kStateVersion;
    s.size = sizeof(DriveState);
    copy_field(s.vendor, sizeof s.vendor, o.vendor.empty() ? p->vendor : o.vendor);
    copy_field(s.product, sizeof s.product, o.product.empty() ? p->product : o.product);
    copy_field(s.revision, sizeof s.revision, o.revision.empty() ? p->revision : o.revision);
    char serial[16];
    // The default serial is "VD" with the number padded to six digits; drive 42 gives "VD000042".
    std::snprintf(serial, sizeof serial, "VD%06d", n);
    copy_field(s.serial, sizeof s.serial, o.serial.empty() ? std::string(serial) : o.serial);
    // The persona is stored as its index in persona_table, found by pointer subtraction, so p must
    // point into that table.
    s.persona = static_cast<uint32_t>(p - persona_table().data());
    s.loaded = 1;
    s.medium_density = p->default_density;
    s.partitions = 1;
    s.capacity = mb << 20;
    s.part[0].capacity = s.capacity;
    s.st.file = -1;
    s.st.block = -1;
    s.st.density = p->default_density;
    s.faults.read_error_file = s.faults.read_error_block = -1;
    s.faults.write_error_file = s.faults.write_error_block = -1;
    // init_cartridge reads s.medium_density for the barcode, so it has to come after the density
    // is set.
    init_cartridge(s, n);

    // Build the drive under a temporary name and rename it into place, so
    // that a half-made drive is never seen.
    std::string tmp = dir + "/.creating-" + std::to_string(n) + "-" + std::to_string(::getpid());
    // The pid in the name keeps two processes creating the same drive number out of one directory.
    // mkdir fails if that directory already exists.
    if (::mkdir(tmp.c_str(), 0755) < 0)
        return sys_error("cannot create " + tmp);
    // Short-circuits: after the first failed write nothing more is written, and errno still holds
    // that failure for the message.
    bool ok = write_file(tmp + "/state", &s, sizeof s) && write_file(tmp + "/st.lock", "", 0) &&
              write_file(tmp + "/sg.lock", "", 0);
    for (const char *suffix : {"idx", "dat", "fm"})
        ok = ok && write_file(partition_file(tmp, 0, suffix), "", 0);
    // The results of chmod are ignored; the lock files get mode 0660 after write_file made them
    // 0644, subject to the umask.
    if (ok) {
        ::chmod((tmp + "/st.lock").c_str(), 0660);
        ::chmod((tmp + "/sg.lock").c_str(), 0660);
    }
    // e is built before remove_tree so that errno still describes the failed write or rename.
    if (!ok || ::rename(tmp.c_str(), final_dir.c_str()) < 0) {
        std::string e = sys_error("cannot create " + drive_name(n) + " in " + dir);
        remove_tree(tmp);
        return e;
    }
    return "";
}

std::string remove_drive(const std::string &dir, int n) {
    std::unique_ptr<Drive> d;
    const std::string ddir = drive_directory(dir, n);
    struct stat st {};
    if (::stat(dir.c_str(), &st) < 0)
        return "no drive directory " + dir;
    if (::lstat(ddir.c_str(), &st) < 0 || !S_ISDIR(st.st_mode))
        return "no " + drive_name(n) + " in " + dir;
    // Tries, without waiting, to take the exclusive flock on st.lock. A missing lock file does not
    // stop the removal. The lock is released when lock closes at return, after the tree is gone.
    UniqueFd lock(::open((ddir + "/st.lock").c_str(), O_RDWR | O_CLOEXEC));
    if (lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) < 0)
        return drive_name(n) + " in " + dir + " is busy";
    remove_tree(ddir);
    // remove_tree reports nothing, so success is judged by whether the directory is still there.
    if (::lstat(ddir.c_str(), &st) == 0)
        return sys_error("cannot remove " + drive_name(n) + " in " + dir);
    return "";
}

// Collects entries named "drive" followed by a number parse_drive_number accepts, so "drive7"
// counts and "drive07" does not, and returns them in ascending order.
std::string list_drives(const std::string &dir, std::vector<int> &numbers) {
    numbers.clear();
    DIR *dp = ::opendir(dir.c_str());
    if (dp == nullptr)
        return "no drive directory " + dir;
    while (struct dirent *e = ::readdir(dp)) {
        int n = 0;
        if (std::strncmp(e->d_name, "drive", 5) == 0 && parse_drive_number(e->d_name + 5, n))
            numbers.push_back(n);
    }
    ::closedir(dp);
    std::sort(numbers.begin(), numbers.end());
    return "";
}

// Copies the state while holding the drive's lock, unlike read_record_unlocked.
std::string read_state(const std::string &dir, int n, DriveState &out) {
    return with_locked_drive(dir, n, [&](Drive &d) -> std::string {
        out = d.state();
        return "";
    });
}

} // namespace kro::vdrive
