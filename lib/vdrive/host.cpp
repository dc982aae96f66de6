/*
 * Imitates what a host shows of the virtual drives: a sysfs-like tree under class/scsi_tape and
 * class/scsi_generic, udev-like by-id and by-path links, and generic disk nodes that note every
 * command they get. The drive directory's optional layout file (disks, sysfs, sg) decides what
 * appears, and generic_device puts the disks before the tapes in generic numbering. Every lookup
 * splits its path with split_path, checks the entry with device_of against the drive's state file
 * or the disk's command record, and takes INQUIRY texts from identity_of. A drive's record is read
 * without its lock, so a busy drive still shows.
 */
#include "vdrive/host.h"

#include "vdrive/drive.h"
#include "vdrive/scsi_layout.h"
#include "vdrive/vdrive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kro::vdrive {

namespace {

// Appended to the drive directory to name the layout file.
constexpr const char *kLayoutFile = "/host";

// What a disk answers to INQUIRY.
constexpr char kDiskVendor[] = "KRO";
constexpr char kDiskProduct[] = "VIRTUAL-DISK";
constexpr char kDiskRevision[] = "0001";

// The sg driver's "sense data came back" driver status.
constexpr uint8_t kDriverSense = 0x08;

// Sets errno and returns -1, the failure convention of the node calls and the listing and reading
// functions.
int fail(int e) {
    errno = e;
    return -1;
}


// True only when text starts with prefix and the rest parses as a drive number: "nst3" with "nst"
// gives 3.
bool number_after(const std::string &text, const char *prefix, int &n) {
    const size_t len = std::strlen(prefix);
    return text.compare(0, len, prefix) == 0 && parse_drive_number(text.substr(len), n);
}

// A text field as sysfs shows it: padded with spaces to its INQUIRY width.
std::string padded(const char *text, size_t width) {
    // "KRO" at width 8 becomes "KRO     \n". Longer text is kept whole, not cut.
    std::string s = text;
    if (s.size() < width)
        s.append(width - s.size(), ' ');
    return s + "\n";
}

// Only trailing spaces go. by_id_name then turns the inner spaces into underscores.
std::string trimmed(const char *text) {
    std::string s = text;
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// One device of the host, as the device tree names it.
struct Device {
    // For a tape, g comes from generic_number. For an sg entry it is the number in the name.
    int g = -1; // generic number, its place in scan order
    GenericDevice::Kind kind = GenericDevice::Kind::Disk;
    // The drive number for a tape, the disk index for a disk.
    int number = -1;
};

// A drive counts as present when its state file can be stat'ed.
bool drive_exists(const std::string &dir, int n) {
    struct stat st {};
    return ::stat((drive_directory(dir, n) + "/state").c_str(), &st) == 0;
}

// The device of a class entry: "nstN" or "stN" of scsi_tape, "sgG" of
// scsi_generic.
bool device_of(const std::string &dir, const HostLayout &layout, const std::string &cls,
               const std::string &name, Device &device) {
    // With disks=2, "sg5" maps to tape 3 and fails unless drive 3 has a state file. A disk entry
    // needs its command record.
    int n = 0;
    if (cls == "scsi_tape") {
        if (!number_after(name, "nst", n) && !number_after(name, "st", n))
            return false;
        if (!drive_exists(dir, n))
            return false;
        device = {generic_number(layout, n), GenericDevice::Kind::Tape, n};
        return true;
    }
    // sg entries exist only when the layout turns sg on.
    if (cls == "scsi_generic" && layout.sg && number_after(name, "sg", n)) {
        const GenericDevice gd = generic_device(layout, n);
        if (gd.kind == GenericDevice::Kind::Tape && !drive_exists(dir, gd.number))
            return false;
        if (gd.kind == GenericDevice::Kind::Disk) {
            struct stat st {};
            if (::stat(disk_record_path(dir, gd.number).c_str(), &st) != 0)
                return false;
        }
        device = {n, gd.kind, gd.number};
        return true;
    }
    return false;
}

struct Identity {
    std::string vendor, product, revision, serial;
};

bool identity_of(const std::string &dir, const Device &device, Identity &id) {
    if (device.kind == GenericDevice::Kind::Disk) {
        // All disks share fixed INQUIRY texts. Only the serial differs, e.g. "VD-DISK1".
        id = {kDiskVendor, kDiskProduct, kDiskRevision, "VD-DISK" + std::to_string(device.number)};
        return true;
    }
    DriveState s{};
    // A record that cannot be read or is not sane makes the entry unreadable; the callers report
    // ENOENT.
    if (!read_record_unlocked(dir, device.number, s))
        return false;
    id = {s.vendor, s.product, s.revision, s.serial};
    return true;
}

std::vector<int> tape_numbers(const std::string &dir) {
    std::vector<int> numbers;
    list_drives(dir, numbers);
    return numbers;
}

// udev's names of tape drive n, without the "-nst" or "-st" ending.
std::string by_id_name(const std::string &dir, int n) {
    DriveState s{};
    if (!read_record_unlocked(dir, n, s))
        return {};
    // With vendor "AB", product "X Y" and serial "7", this gives "scsi-AB_X_Y_7". It is empty when
    // the record cannot be read, and the callers skip such drives.
    std::string id =
        "scsi-" + trimmed(s.vendor) + "_" + trimmed(s.product) + "_" + trimmed(s.serial);
    std::replace(id.begin(), id.end(), ' ', '_');
    return id;
}

std::string by_path_name(const HostLayout &layout, int n) {
    return "vdrive-scsi-0:0:" + std::to_string(generic_number(layout, n)) + ":0";
}

// The disk's generic node: the v3 sg interface only.
class DiskFile final : public DeviceFile {
  public:
    // fd_ is the command record opened for appending. m_ is the disk index, reported as the SCSI
    // target in the address ioctls.
    DiskFile(int fd, int m) : m_(m) { fd_ = fd; }
    ~DiskFile() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The disk node answers only through SG_IO, plus the address ioctls.
    ssize_t read(void *, size_t) override { return fail(EINVAL); }
    ssize_t write(const void *, size_t) override { return fail(EINVAL); }
    int ioctl(unsigned long request, void *arg) override {
        int result = 0;
        if (answer_address_ioctl(request, arg, m_, kTypeDisk, result))
            return result;
        if (request != SG_IO)
            return fail(ENOTTY);
        if (arg == nullptr)
            return fail(EFAULT);
        sg_io_hdr h{};
        // The header is copied in, filled by run, and copied back, so the caller's struct receives
        // the status fields.
        std::memcpy(&h, arg, sizeof h);
        if (h.interface_id != 'S' || h.cmdp == nullptr || h.cmd_len == 0)
            return fail(EINVAL);
        run(h);
        std::memcpy(arg, &h, sizeof h);
        return 0;
    }
    int close() override {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd);
    }

  private:
    void run(sg_io_hdr &h) {
        std::string line;
        char hex[4];
        // Each command becomes one line of hex bytes separated by spaces; a six-byte CDB of zeros
        // gives "00 00 00 00 00 00\n". hex holds " xx" and its terminator.
        for (unsigned i = 0; i < h.cmd_len; ++i) {
            std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : " %02x", h.cmdp[i]);
            line += hex;
        }
        line += '\n';
        // The record is the point of the disk: a command it could not note
        // is still answered, and the test that reads the record fails.
        [[maybe_unused]] const ssize_t w = ::write(fd_, line.data(), line.size());

        h.status = scsi::kGood;
        h.sb_len_wr = 0;
        // For a read, resid starts at the whole length, meaning nothing was sent, unless INQUIRY
        // below fills some.
        h.resid = h.dxfer_direction == SG_DXFER_FROM_DEV ? static_cast<int>(h.dxfer_len) : 0;
        const uint8_t opcode = h.cmdp[0];
        // Only standard INQUIRY is answered. An EVPD request falls to the illegal-request branch.
        if (opcode == scsi::kInquiry && (h.cmdp[1] & scsi::cdb::kEvpd) == 0) {
            uint8_t data[36] = {};
            data[0] = static_cast<uint8_t>(kTypeDisk);
            data[2] = 0x05;
            data[3] = 0x02;
            // The additional length is the 31 bytes that follow byte 4 of the 36.
            data[4] = sizeof data - 5;
            // Vendor at byte 8, product at 16 and revision at 32, each padded with spaces.
            std::memset(data + 8, ' ', 28);
            std::memcpy(data + 8, kDiskVendor, std::strlen(kDiskVendor));
            std::memcpy(data + 16, kDiskProduct, std::strlen(kDiskProduct));
            std::memcpy(data + 32, kDiskRevision, std::strlen(kDiskRevision));
            // The copy is limited by dxfer_len and by the allocation length byte: allocation 5
            // with dxfer_len 36 copies 5 bytes and leaves resid 31.
            size_t n = std::min<size_t>(sizeof data, h.dxfer_len);
            if (h.cmd_len >= 5)
                n = std::min<size_t>(n, h.cmdp[scsi::cdb::kAllocation6]);
            if (h.dxferp != nullptr && h.dxfer_direction == SG_DXFER_FROM_DEV) {
                std::memcpy(h.dxferp, data, n);
                h.resid = static_cast<int>(h.dxfer_len - n);
            }
        } else if (opcode != scsi::kTestUnitReady) {
            scsi::FixedSense sense{};
            sense.response_code = scsi::kSenseCurrent;
            sense.flags_key = scsi::kIllegalRequest;
            sense.additional_length = sizeof sense - 8;
            // The asc is the high byte of kInvalidOpcode. The ascq stays zero.
            sense.asc = scsi::kInvalidOpcode >> 8;
            h.status = scsi::kCheckCondition;
            // Sense is cut to mx_sb_len. None is written when that is zero or sbp is null.
            const size_t n = std::min<size_t>(sizeof sense, h.mx_sb_len);
            if (h.sbp != nullptr && n > 0) {
                std::memcpy(h.sbp, &sense, n);
                h.sb_len_wr = static_cast<unsigned char>(n);
            }
        }
        // masked_status is the status shifted right by one. The sense flag and SG_INFO_CHECK are
        // set only when the status is not good.
        h.masked_status = static_cast<unsigned char>(h.status >> 1);
        h.host_status = 0;
        h.driver_status = h.status == scsi::kCheckCondition ? kDriverSense : 0;
        h.info = h.status != scsi::kGood ? SG_INFO_CHECK : 0;
        h.duration = 0;
    }

    int m_;
};

} // namespace

// Empty components are dropped, so "/class//scsi_tape/" gives {"class", "scsi_tape"} and "" gives
// nothing. The start <= size bound lets the last component through.
std::vector<std::string> split_path(const std::string &path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The layout is reset first, so a missing file leaves the defaults and returns "". A bad line is
// noted and parsing goes on; only the last problem is returned.
std::string read_host_layout(const std::string &dir, HostLayout &layout) {
    layout = {};
    // Most drive directories have no layout: looking leaves errno alone,
    // as the calls of the nodes that look keep it on success.
    const int saved = errno;
    std::FILE *f = std::fopen((dir + kLayoutFile).c_str(), "re");
    if (f == nullptr) {
        const bool missing = errno == ENOENT;
        errno = saved;
        return missing ? "" : "cannot read the host layout " + dir + kLayoutFile;
    }
    char line[128];
    std::string problem;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        int value = 0;
        char key[32] = {};
        if (line[0] == '\n' || line[0] == '#')
            continue;
        // A key is up to 31 lowercase letters, and the value must be a non-negative integer.
        if (std::sscanf(line, "%31[a-z]=%d", key, &value) != 2 || value < 0) {
            problem = "the host layout " + dir + kLayoutFile + " has a bad line: " + line;
            continue;
        }
        // A disks value of 1000 or more falls through to the bad-line branch.
        if (std::strcmp(key, "disks") == 0 && value < 1000)
            layout.disks = value;
        else if (std::strcmp(key, "sysfs") == 0)
            layout.sysfs = value != 0;
        else if (std::strcmp(key, "sg") == 0)
            layout.sg = value != 0;
        else
            problem = "the host layout " + dir + kLayoutFile + " has a bad line: " + line;
    }
    std::fclose(f);
    errno = saved;
    return problem;
}

std::string write_host_layout(const std::string &dir, const HostLayout &layout) {
    // Each disk gets its directory and an emptied command record, so commands noted earlier are
    // cleared. Records of disks beyond the new count are left alone.
    for (int m = 0; m < layout.disks; ++m) {
        const std::string disk = dir + "/disk" + std::to_string(m);
        if (::mkdir(disk.c_str(), 0755) != 0 && errno != EEXIST)
            return "cannot make " + disk + ": " + std::strerror(errno);
        const int fd = ::open(disk_record_path(dir, m).c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            return "cannot make " + disk_record_path(dir, m) + ": " + std::strerror(errno);
        ::close(fd);
    }
    const std::string path = dir + kLayoutFile;
    // The layout is written under a temporary name and renamed, so a reader sees either the old
    // file or the new one whole.
    const std::string temporary = path + ".new";
    std::FILE *f = std::fopen(temporary.c_str(), "we");
    if (f == nullptr)
        return "cannot write " + temporary + ": " + std::strerror(errno);
    std::fprintf(f, "disks=%d\nsysfs=%d\nsg=%d\n", layout.disks, layout.sysfs ? 1 : 0,
                 layout.sg ? 1 : 0);
    if (std::fclose(f) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0)
        return "cannot write " + path + ": " + std::strerror(errno);
    return "";
}

std::string disk_record_path(const std::string &dir, int m) {
    return dir + "/disk" + std::to_string(m) + "/commands";
}

// With disks=2, g 0 and 1 are disks 0 and 1, and g 3 is tape 1.
GenericDevice generic_device(const HostLayout &layout, int g) {
    if (g < layout.disks)
        return {GenericDevice::Kind::Disk, g};
    return {GenericDevice::Kind::Tape, g - layout.disks};
}

std::unique_ptr<DeviceFile> open_disk(const std::string &dir, int m, int flags) {
    // There is no O_CREAT, so a disk without a record fails with errno set by open. Of flags, only
    // O_CLOEXEC is used.
    const int fd =
        ::open(disk_record_path(dir, m).c_str(), O_WRONLY | O_APPEND | (flags & O_CLOEXEC));
    if (fd < 0)
        return nullptr;
    return std::make_unique<DiskFile>(fd, m);
}

// True when the request is one of the three address ioctls, with result 0 or -1 (EFAULT for a null
// arg). False leaves the request to the caller. Host, channel and lun are always 0.
bool answer_address_ioctl(unsigned long request, void *arg, int g, int type, int &result) {
    result = 0;
    switch (request) {
    case SG_GET_SCSI_ID: {
        sg_scsi_id id{};
        id.host_no = 0;
        id.channel = 0;
        id.scsi_id = g;
        id.lun = 0;
        id.scsi_type = type;
        if (arg == nullptr)
            result = fail(EFAULT);
        else
            std::memcpy(arg, &id, sizeof id);
        return true;
    }
    case SCSI_IOCTL_GET_IDLUN: {
        // Target in bits 0-7, lun 8-15, channel 16-23, host 24-31; then the
        // host's unique number.
        const int idlun[2] = {g & 0xFF, 0};
        if (arg == nullptr)
            result = fail(EFAULT);
        else
            std::memcpy(arg, idlun, sizeof idlun);
        return true;
    }
    case SCSI_IOCTL_GET_BUS_NUMBER: {
        const int host = 0;
        if (arg == nullptr)
            result = fail(EFAULT);
        else
            std::memcpy(arg, &host, sizeof host);
        return true;
    }
    default:
        return false;
    }
}

// Walks class, then the class, the entry, "device", then one level below it. Every level fails
// with ENOENT unless the layout turns sysfs on.
int list_sysfs(const std::string &dir, const std::string &path, std::vector<std::string> &names) {
    names.clear();
    HostLayout layout;
    read_host_layout(dir, layout);
    if (!layout.sysfs)
        return fail(ENOENT);
    const std::vector<std::string> p = split_path(path);
    if (p.empty() || p[0] != "class")
        return fail(ENOENT);
    if (p.size() == 1) {
        if (layout.sg)
            names.push_back("scsi_generic");
        names.push_back("scsi_tape");
        return 0;
    }
    const std::string &cls = p[1];
    if (p.size() == 2) {
        if (cls == "scsi_tape") {
            for (int n : tape_numbers(dir)) {
                names.push_back("nst" + std::to_string(n));
                names.push_back("st" + std::to_string(n));
            }
        } else if (cls == "scsi_generic" && layout.sg) {
            std::vector<int> tapes = tape_numbers(dir);
            // Scans up to the generic number of the last listed tape, or disks-1 when there are
            // none. device_of drops the numbers whose drive or disk record is missing.
            const int last =
                tapes.empty() ? layout.disks - 1 : generic_number(layout, tapes.back());
            for (int g = 0; g <= last; ++g) {
                Device device;
                if (device_of(dir, layout, cls, "sg" + std::to_string(g), device))
                    names.push_back("sg" + std::to_string(g));
            }
        } else {
            return fail(ENOENT);
        }
        // Names sort as strings, so "sg10" comes before "sg2".
        std::sort(names.begin(), names.end());
        return 0;
    }
    Device device;
    if (!device_of(dir, layout, cls, p[2], device))
        return fail(ENOENT);
    if (p.size() == 3) {
        names = {"dev", "device"};
        return 0;
    }
    // "dev" is a file, so going below it gives ENOTDIR.
    if (p[3] != "device")
        return fail(p[3] == "dev" ? ENOTDIR : ENOENT);
    if (p.size() == 4) {
        names = {"model", "rev", "type", "vendor"};
        if (layout.sg)
            names.push_back("scsi_generic");
        if (device.kind == GenericDevice::Kind::Tape)
            names.push_back("scsi_tape");
        std::sort(names.begin(), names.end());
        return 0;
    }
    if (p.size() == 5 && p[4] == "scsi_generic" && layout.sg) {
        names = {"sg" + std::to_string(device.g)};
        return 0;
    }
    if (p.size() == 5 && p[4] == "scsi_tape" && device.kind == GenericDevice::Kind::Tape) {
        names = {"nst" + std::to_string(device.number), "st" + std::to_string(device.number)};
        return 0;
    }
    // The attribute files are not directories.
    if (p.size() == 5 && (p[4] == "model" || p[4] == "rev" || p[4] == "type" || p[4] == "vendor"))
        return fail(ENOTDIR);
    return fail(ENOENT);
}

int read_sysfs(const std::string &dir, const std::string &path, std::string &text) {
    text.clear();
    HostLayout layout;
    read_host_layout(dir, layout);
    if (!layout.sysfs)
        return fail(ENOENT);
    const std::vector<std::string> p = split_path(path);
    Device device;
    if (p.size() < 4 || p[0] != "class" || !device_of(dir, layout, p[1], p[2], device))
        return fail(ENOENT);
    if (p.size() == 4 && p[3] == "dev") {
        // Generic nodes report major 21 and minor g. Tapes report major 9 with 128 added for the
        // "n" name: nst2 gives "9:130".
        if (p[1] == "scsi_generic")
            text = "21:" + std::to_string(device.g) + "\n";
        else
            text = "9:" + std::to_string(device.number + (p[2][0] == 'n' ? 128 : 0)) + "\n";
        return 0;
    }
    if (p.size() != 5 || p[3] != "device")
        return fail(p.size() == 4 && p[3] == "device" ? EISDIR : ENOENT);
    Identity id;
    if (!identity_of(dir, device, id))
        return fail(ENOENT);
    const std::string &attribute = p[4];
    // The type is printed as the number of kTypeTape or kTypeDisk.
    if (attribute == "type")
        text =
            std::to_string(device.kind == GenericDevice::Kind::Tape ? kTypeTape : kTypeDisk) + "\n";
    else if (attribute == "vendor")
        text = padded(id.vendor.c_str(), 8);
    else if (attribute == "model")
        text = padded(id.product.c_str(), 16);
    else if (attribute == "rev")
        text = padded(id.revision.c_str(), 4);
    else
        return fail(attribute == "scsi_generic" || attribute == "scsi_tape" ? EISDIR : ENOENT);
    return 0;
}

// A path that is not a link directory gives ENOTDIR when read_link resolves it, and ENOENT
// otherwise.
int list_links(const std::string &dir, const std::string &path, std::vector<std::string> &names) {
    names.clear();
    const std::vector<std::string> p = split_path(path);
    if (p.empty()) {
        names = {"by-id", "by-path"};
        return 0;
    }
    if (p.size() != 1 || (p[0] != "by-id" && p[0] != "by-path")) {
        std::string target;
        return fail(read_link(dir, path, target) == 0 ? ENOTDIR : ENOENT);
    }
    HostLayout layout;
    read_host_layout(dir, layout);
    for (int n : tape_numbers(dir)) {
        // Drives without a readable record get no by-id links. by-path names are never empty, so
        // every drive has those.
        const std::string name = p[0] == "by-id" ? by_id_name(dir, n) : by_path_name(layout, n);
        if (name.empty())
            continue;
        names.push_back(name + "-nst");
        names.push_back(name + "-st");
    }
    std::sort(names.begin(), names.end());
    return 0;
}

// Directories give EINVAL, as readlink does on something that is not a link. Targets are relative,
// e.g. "../../nst0".
int read_link(const std::string &dir, const std::string &path, std::string &target) {
    target.clear();
    const std::vector<std::string> p = split_path(path);
    if (p.empty() || (p.size() == 1 && (p[0] == "by-id" || p[0] == "by-path")))
        return fail(EINVAL);
    if (p.size() != 2 || (p[0] != "by-id" && p[0] != "by-path"))
        return fail(ENOENT);
    HostLayout layout;
    read_host_layout(dir, layout);
    for (int n : tape_numbers(dir)) {
        const std::string name = p[0] == "by-id" ? by_id_name(dir, n) : by_path_name(layout, n);
        if (name.empty())
            continue;
        if (p[1] == name + "-nst") {
            target = "../../nst" + std::to_string(n);
            return 0;
        }
        if (p[1] == name + "-st") {
            target = "../../st" + std::to_string(n);
            return 0;
        }
    }
    return fail(ENOENT);
}

} // namespace kro::vdrive
