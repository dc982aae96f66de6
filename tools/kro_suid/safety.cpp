#include "safety.h"

#include <fcntl.h>
#include <linux/major.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "device/device.h"

namespace kro_suid {

namespace {

constexpr const char *kDeviceDirectory = "/dev/";
constexpr const char *kNameCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-";

[[noreturn]] void fail_hard(const char *what) {
    std::fprintf(stderr, "kro_suid: %s failed: %s\n", what, std::strerror(errno));
    std::_Exit(1);
}

void close_inherited_descriptors() {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0)
        return;
#endif
    long last = ::sysconf(_SC_OPEN_MAX);
    if (last < 0 || last > 65536)
        last = 65536;
    for (int fd = 3; fd < last; ++fd)
        ::close(fd);
}

// A name the helper may print and pass on: plain characters, no "..",
// under the system's device directory.
bool plain_device_path(const char *name) {
    const std::size_t n = std::strlen(name);
    return n > std::strlen(kDeviceDirectory) && n < KRO_NAME_BUF_SIZE &&
           std::strspn(name, kNameCharacters) == n && std::strstr(name, "..") == nullptr &&
           std::strstr(name, "//") == nullptr &&
           std::strncmp(name, kDeviceDirectory, std::strlen(kDeviceDirectory)) == 0;
}

int refuse(int code, const char *format, const char *name) {
    kro_errno = code;
    kro_eprintf(format, name);
    return -1;
}

// Every directory from /dev down to the file is a real directory (not a
// symbolic link) that only root may change: otherwise the caller could put
// names of its own there, or swap them between these checks and root's
// open. A missing directory passes: its parent passed, so only root could
// make it, and nothing under it can be opened.
bool held_by_root(const std::string &path) {
    for (std::size_t end = std::strlen(kDeviceDirectory) - 1; end != std::string::npos;
         end = path.find('/', end + 1)) {
        struct stat st {};
        if (::lstat(path.substr(0, end).c_str(), &st) != 0)
            return errno == ENOENT;
        if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return false;
    }
    return true;
}

// The SCSI device a character node belongs to, as the kernel names it in
// sysfs; empty when it knows none.
std::string scsi_device_of(dev_t node) {
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u/device", ::major(node), ::minor(node));
    char *real = ::realpath(link, nullptr);
    if (real == nullptr)
        return {};
    std::string device = real;
    std::free(real);
    return device;
}

// A missing file is no threat (nothing can be opened there); an existing
// one must be a node of the driver its row names. When set-user-id, the
// directories on its path must be root's alone. `st` gets the node.
int check_node(const char *path, bool passthru, bool must_exist, bool set_user_id,
               struct stat &st) {
    if (!plain_device_path(path))
        return refuse(KRO_ENOTSUPPORTED, "kro_suid: %s is not a plain name under /dev\n", path);
    if (set_user_id && !held_by_root(path))
        return refuse(KRO_ENOTSUPPORTED,
                      "kro_suid: %s is in a directory that users other than root may change\n",
                      path);
    st = {};
    if (kro::device::stat(path, &st) < 0) {
        if (errno == ENOENT && !must_exist)
            return 0;
        return refuse(KRO_ENOENT, "kro_suid: no device file %s\n", path);
    }
    const unsigned driver = passthru ? SCSI_GENERIC_MAJOR : SCSI_TAPE_MAJOR;
    if (!S_ISCHR(st.st_mode) || ::major(st.st_rdev) != driver)
        return refuse(KRO_ENOTTAPE,
                      passthru ? "kro_suid: %s is not a generic SCSI device\n"
                               : "kro_suid: %s is not a tape device\n",
                      path);
    return 0;
}

struct DeviceFiles {
    bool linux_entry = false;
    std::vector<std::pair<std::string, bool>> nodes; // path, pass-through
};

DeviceFiles device_files_of(kro_descriptor d) {
    DeviceFiles files;
    files.linux_entry = d->os != nullptr && std::strncmp(d->os, "Linux", 5) == 0;
    for (int i = 0; i < KRO_MAX_DEVS && d->devinfo[i].device_name != nullptr; ++i)
        if (d->devinfo[i].device_name[0] != '\0') // no generic node: nothing to check
            files.nodes.emplace_back(d->devinfo[i].device_name, d->devinfo[i].passthru != 0);
    return files;
}

int check_entry(const DeviceFiles &files, const CheckedDrive &drive) {
    if (!files.linux_entry)
        return refuse(KRO_ENOTSUPPORTED, "kro_suid: %s is no Linux tape drive\n",
                      drive.name.c_str());
    return 0;
}

// When set-user-id, every existing device file must be the drive whose
// tape node the caller may use: the pass-through names are made from the
// base name, and a generic node lends every command to whatever device it
// belongs to.
int check_files(const DeviceFiles &files, const CheckedDrive &drive) {
    if (check_entry(files, drive) < 0)
        return -1;
    for (const auto &[path, passthru] : files.nodes) {
        struct stat st {};
        if (check_node(path.c_str(), passthru, false, drive.set_user_id, st) < 0)
            return -1;
        if (!drive.set_user_id || st.st_mode == 0 /* missing */ || st.st_rdev == drive.node)
            continue;
        const std::string device = scsi_device_of(st.st_rdev);
        if (device.empty() || device != drive.scsi_device) {
            kro_errno = KRO_ENOTTAPE;
            kro_eprintf("kro_suid: %s is not a device file of the drive %s\n", path.c_str(),
                        drive.name.c_str());
            return -1;
        }
    }
    return 0;
}

} // namespace

bool running_set_user_id() {
    return ::getauxval(AT_SECURE) != 0 || ::getuid() != ::geteuid() || ::getgid() != ::getegid();
}

void clean_process(bool set_user_id) {
    // A closed standard descriptor would be reused by the first device the
    // library opens, and the report would be written to the drive.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0)
            continue;
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0)
            fail_hard("opening /dev/null");
        if (null != fd && (::dup2(null, fd) < 0 || ::close(null) < 0))
            fail_hard("dup2");
    }
    close_inherited_descriptors();
    ::umask(022);

    std::string vdrive;
    if (!set_user_id)
        if (const char *v = std::getenv("KRO_VDRIVE"))
            vdrive = v;
    if (::clearenv() != 0)
        fail_hard("clearenv");
    if (!vdrive.empty() && ::setenv("KRO_VDRIVE", vdrive.c_str(), 1) != 0)
        fail_hard("setenv");
}

Privilege::Privilege(bool set_user_id)
    : set_user_id_(set_user_id), started_as_root_(::geteuid() == 0) {}

void Privilege::lower() {
    if (!set_user_id_ || !started_as_root_)
        return;
    if (::setegid(::getgid()) != 0)
        fail_hard("setegid");
    if (::seteuid(::getuid()) != 0)
        fail_hard("seteuid");
}

void Privilege::raise() {
    if (set_user_id_ && started_as_root_ && ::seteuid(0) != 0)
        fail_hard("seteuid");
}

void Privilege::give_up() {
    if (!set_user_id_ || !started_as_root_)
        return;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::seteuid(0) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
        fail_hard("giving up root");
    if (uid != 0 && ::seteuid(0) == 0) {
        errno = EPERM;
        fail_hard("giving up root");
    }
}

int check_drive_name(const char *name, Access access, CheckedDrive &drive) {
    if (!plain_device_path(name))
        return refuse(KRO_ENOTSUPPORTED,
                      "kro_suid: the device name%s is not a plain name under /dev\n", "");
    char *os = kro_get_os();
    char *canonical = os != nullptr ? kro_strip_to_basename(name, os) : nullptr;
    if (canonical == nullptr)
        return refuse(KRO_ENOTSUPPORTED, "kro_suid: %s names no supported tape drive\n", name);
    std::free(canonical);
    drive.name = name;
    // The name must be a tape node before anything is made of where it
    // leads: the drive's rows come from the node it reaches.
    struct stat st {};
    if (check_node(name, false, true, drive.set_user_id, st) < 0)
        return -1;

    // The generic entry of the name's family lists the device files the
    // open by name looks at first. Closing it resets the message, so the
    // files are checked after.
    kro_descriptor d = kro_open_logical(name, os, "", 1);
    if (d == nullptr)
        return refuse(KRO_ENOTSUPPORTED, "kro_suid: %s names no supported tape drive\n", name);
    const DeviceFiles files = device_files_of(d);
    kro_close(d);
    if (check_entry(files, drive) < 0)
        return -1;

    // What the helper lends is the pass-through, not the drive: the caller
    // must be allowed on the tape node with its own (real) ids.
    if (drive.set_user_id && ::access(name, access == Access::Read ? R_OK : R_OK | W_OK) != 0)
        return refuse(KRO_EPERM, "kro_suid: the calling user may not use %s\n", name);
    drive.node = st.st_rdev;
    if (drive.set_user_id)
        drive.scsi_device = scsi_device_of(st.st_rdev);
    return check_files(files, drive);
}

int check_device_files(kro_descriptor d, const CheckedDrive &drive) {
    return check_files(device_files_of(d), drive);
}

} // namespace kro_suid
