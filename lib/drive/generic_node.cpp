#include "drive/generic_node.h"

#include <fcntl.h>
#include <linux/major.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "device/device.h"
#include "entry/looking_only.h"
#include "errors/c_border.h"
#include "errors/debug_print.h"
#include "errors/outcome.h"
#include "kro/drive.h"
#include "kro/errors.h"

namespace kro {

namespace {

constexpr const char *kTapeClass = "/sys/class/scsi_tape/";
constexpr int kTapeType = 1; // SCSI peripheral device type of a sequential-access device

constexpr const char *kNoGenericNode =
    "%s: the kernel names no generic SCSI node for the tape drive %s, so SCSI commands cannot "
    "reach it (the generic SCSI driver, sg, is not loaded)\n";
constexpr const char *kOtherDevice =
    "%s: %s is not the generic SCSI node of the tape drive %s (it belongs to another device), "
    "and the kernel's device tree, which names the right one, cannot be read\n";

// No generic node for the drive: the message, which also goes with the
// failure of the operation that wanted the node (as a host's detail), and
// errno ENODEV for that operation's translation.
scsi_handle no_generic_node(const char *format, const char *caller, const char *a,
                            const char *b = nullptr) {
    kro_errno = KRO_ENODEV;
    if (b == nullptr)
        kro_eprintf(format, caller, a);
    else
        kro_eprintf(format, caller, a, b);
    std::string detail = kro_eprint_buf;
    while (!detail.empty() && detail.back() == '\n')
        detail.pop_back();
    restore_failure_detail(std::move(detail));
    errno = ENODEV;
    return -1;
}

bool linux_st_node(const char *path) {
    struct stat st {};
    return path != nullptr && device::stat(path, &st) == 0 && S_ISCHR(st.st_mode) &&
           ::major(st.st_rdev) == SCSI_TAPE_MAJOR;
}

// The tape nodes held open beside the generic nodes this process opened,
// by the generic node's handle.
class Holders {
  public:
    // False when there is no memory left to note it.
    bool hold(scsi_handle sg, int tape) noexcept {
        std::lock_guard lock(mutex_);
        return unless_out_of_memory(
            [&] {
                held_[sg] = tape;
                return true;
            },
            [] { return false; });
    }
    int release(scsi_handle sg) {
        std::lock_guard lock(mutex_);
        const auto it = held_.find(sg);
        if (it == held_.end())
            return -1;
        const int tape = it->second;
        held_.erase(it);
        return tape;
    }

  private:
    std::mutex mutex_;
    std::map<scsi_handle, int> held_;
};

Holders holders;

// Looking a node up leaves errno as it was: a failure reported later
// names its own cause, not a directory the lookup did not find.
class ErrnoKeeper {
  public:
    ErrnoKeeper() : saved_(errno) {}
    ~ErrnoKeeper() { errno = saved_; }
    ErrnoKeeper(const ErrnoKeeper &) = delete;
    ErrnoKeeper &operator=(const ErrnoKeeper &) = delete;

  private:
    int saved_;
};

} // namespace

std::string node_of_name(const char *name, bool *through_link) {
    const ErrnoKeeper keep;
    if (through_link != nullptr)
        *through_link = false;
    if (name == nullptr || *name == '\0')
        return name != nullptr ? name : "";
    bool link = false;
    std::string node = device::resolve(name, &link);
    if (through_link != nullptr)
        *through_link = link;
    struct stat st {};
    if (node.empty() || (!link && device::stat(node.c_str(), &st) != 0))
        return name;
    return node;
}

GenericLookup find_generic_node(const char *tape, std::string &node) {
    const ErrnoKeeper keep;
    node.clear();
    if (!linux_st_node(tape))
        return GenericLookup::NotTape;
    const char *base = std::strrchr(tape, '/');
    const std::string device =
        std::string(kTapeClass) + (base != nullptr ? base + 1 : tape) + "/device";
    std::vector<std::string> names;
    if (device::list_directory((device + "/scsi_generic").c_str(), names) == 0) {
        for (const std::string &name : names)
            if (name.compare(0, 2, "sg") == 0) {
                node = "/dev/" + name;
                KRO_TRACE(3, "the kernel names %s the generic node of %s\n", node.c_str(), tape);
                return GenericLookup::Named;
            }
        return GenericLookup::None;
    }
    // The device is there but has no generic node: sg is not loaded.
    if (device::list_directory(device.c_str(), names) == 0)
        return GenericLookup::None;
    KRO_TRACE(3, "the device tree of %s cannot be read\n", tape);
    return GenericLookup::Unreadable;
}

GenericLookup generic_node_for(kro_descriptor d, std::string &node) {
    // A descriptor without a pass-through row sends no SCSI commands.
    bool passthru = false;
    for (int i = 0; i < KRO_MAX_DEVS && d->devinfo[i].device_name != nullptr; ++i)
        passthru = passthru || d->devinfo[i].passthru != 0;
    if (!passthru) {
        node.clear();
        return GenericLookup::NotTape;
    }
    const GenericLookup how = find_generic_node(d->basename, node);
    if (how == GenericLookup::Unreadable || how == GenericLookup::NotTape) {
        const char *row = kro_get_scsi_devname(d);
        node = row != nullptr ? row : "";
    }
    return how;
}

bool same_tape_device(int tape_fd, int sg_fd) {
    int tape[2] = {};
    int generic[2] = {};
    sg_scsi_id id{};
    if (device::ioctl(tape_fd, SCSI_IOCTL_GET_IDLUN, tape) < 0 ||
        device::ioctl(sg_fd, SCSI_IOCTL_GET_IDLUN, generic) < 0 ||
        device::ioctl(sg_fd, SG_GET_SCSI_ID, &id) < 0)
        return false;
    KRO_TRACE(3, "tape node at %08x/%d, generic node at %08x/%d, type %d\n", tape[0], tape[1],
              generic[0], generic[1], id.scsi_type);
    return tape[0] == generic[0] && tape[1] == generic[1] && id.scsi_type == kTapeType;
}

scsi_handle open_generic_node(kro_descriptor d, const char *caller) {
    // The names are made before anything is opened: running out of memory
    // leaves nothing open.
    return unless_out_of_memory(
        [&]() -> scsi_handle {
            const int entry_errno = errno;
            std::string node;
            const GenericLookup how = generic_node_for(d, node);
            if (how == GenericLookup::None)
                return no_generic_node(kNoGenericNode, caller, d->basename);
            int tape = -1;
            if (how != GenericLookup::NotTape) {
                tape = device::open(d->basename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                // Another process holds the drive: only looking is still allowed,
                // on the node the kernel named.
                const bool look_anyway =
                    tape < 0 && errno == EBUSY && LookingOnly::now() && how == GenericLookup::Named;
                if (look_anyway)
                    KRO_TRACE(3, "%s is held by another process; looking only\n", d->basename);
                else if (tape < 0)
                    return kro_translate_error(d, KRO_OPN_OPEN, "an open() system call", tape,
                                               caller, 1);
            }
            const scsi_handle h = kro_scsi_open(node.empty() ? nullptr : node.c_str());
            if (h < 0) {
                const int e = errno;
                if (tape >= 0)
                    device::close(tape);
                errno = e;
                return kro_translate_error(d, KRO_OPN_OPEN, "a SCSI open", static_cast<int>(h),
                                           "kro_scsi_open", 1);
            }
            if (how == GenericLookup::Unreadable && !same_tape_device(tape, static_cast<int>(h))) {
                kro_scsi_close(h);
                device::close(tape);
                return no_generic_node(kOtherDevice, caller, node.c_str(), d->basename);
            }
            if (tape >= 0 && !holders.hold(h, tape)) {
                kro_scsi_close(h);
                device::close(tape);
                report_out_of_memory(caller);
                errno = ENOMEM;
                return scsi_handle(-1);
            }
            errno = entry_errno;
            return h;
        },
        [&] {
            report_out_of_memory(caller);
            errno = ENOMEM;
            return scsi_handle(-1);
        });
}

int close_generic_node(scsi_handle h) {
    // Taken from the holders before the handle's number is given back: once
    // closed, another thread's open may get the same number.
    const int tape = holders.release(h);
    const int r = kro_scsi_close(h);
    if (tape >= 0)
        device::close(tape);
    return r;
}

} // namespace kro
