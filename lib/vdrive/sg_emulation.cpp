// The sg driver's old read/write interface in front of a virtual drive:
// write() a struct sg_header, the CDB and any data out; read() the header
// back with the status fields filled in, followed by the data in.
#include "vdrive/sg_emulation.h"

#include "vdrive/scsi_layout.h"
#include "vdrive/scsi_target.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace kro::vdrive {

namespace {

constexpr size_t kHeader = sizeof(sg_header);
// Largest data-in a request may ask for: a maximal tape block and change.
constexpr int kMaxReply = static_cast<int>(kMaxBlockBytes) + 65536;
constexpr uint8_t kDriverSense = 0x08;
constexpr int kDefaultTimeout = 60 * 100; // hundredths of a second, as sg keeps it

ssize_t fail(int e) {
    errno = e;
    return -1;
}

// CDB length by the opcode's group, as the kernel's table gives it; groups
// 6 and 7 take 12 bytes when the header asks for it.
size_t cdb_length(uint8_t opcode, bool twelve_byte) {
    static constexpr size_t kGroupLength[8] = {6, 10, 10, 12, 16, 12, 10, 10};
    if (opcode >= 0xC0 && twelve_byte)
        return 12;
    return kGroupLength[opcode >> 5];
}

class SgFile final : public DeviceFile {
  public:
    SgFile(std::unique_ptr<Drive> drive, UniqueFd lockfd) : drive_(std::move(drive)) {
        fd_ = lockfd.release();
    }
    ~SgFile() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ssize_t read(void *buf, size_t count) override;
    ssize_t write(const void *buf, size_t count) override;
    int ioctl(unsigned long request, void *arg) override;
    int close() override {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd);
    }

  private:
    void damage(std::vector<uint8_t> &data, uint8_t mode);

    std::unique_ptr<Drive> drive_;
    int timeout_ = kDefaultTimeout;
    std::deque<std::vector<uint8_t>> replies_; // header and data, as read() returns them
};

// The corrupt-reply fault: a data-in reply cut to half its length (the rest
// reads as zeros), or every byte turned into another.
void SgFile::damage(std::vector<uint8_t> &data, uint8_t mode) {
    if (mode == 1)
        data.resize(data.size() / 2);
    else if (mode == 2)
        for (uint8_t &b : data)
            b = static_cast<uint8_t>(b ^ 0x5A);
}

ssize_t SgFile::write(const void *buf, size_t count) {
    if (buf == nullptr)
        return fail(EFAULT);
    if (count < kHeader + 6)
        return fail(EIO);
    sg_header h{};
    std::memcpy(&h, buf, kHeader);
    if (h.reply_len < 0)
        return fail(EINVAL); // the newer interface is not served here
    if (h.reply_len > kMaxReply)
        return fail(ENOMEM);
    const uint8_t *bytes = static_cast<const uint8_t *>(buf);
    const size_t cdb_len = cdb_length(bytes[kHeader], h.twelve_byte);
    if (count < kHeader + cdb_len)
        return fail(EIO);
    std::span<const uint8_t> cdb(bytes + kHeader, cdb_len);
    std::span<const uint8_t> out(bytes + kHeader + cdb_len, count - kHeader - cdb_len);

    // reply_len counts the header: what is left of it is the data in.
    const size_t data_in =
        h.reply_len > static_cast<int>(kHeader) ? static_cast<size_t>(h.reply_len) - kHeader : 0;
    ScsiReply r;
    uint8_t corrupt = 0;
    {
        Drive::Lock guard = drive_->lock();
        r = execute_scsi(*drive_, cdb, out, data_in);
        corrupt = drive_->state().faults.corrupt_reply;
    }
    if (corrupt != 0 && !r.data.empty())
        damage(r.data, corrupt);

    // read() returns reply_len bytes, header first, whatever the device
    // sent; a reply_len below the header's size cuts the header itself.
    std::vector<uint8_t> reply(kHeader + data_in, 0);
    sg_header rh = h;
    rh.pack_len = h.reply_len;
    rh.result = 0;
    rh.target_status = r.status >> 1;
    rh.host_status = 0;
    rh.driver_status = r.has_sense ? kDriverSense : 0;
    rh.other_flags = 0;
    std::memset(rh.sense_buffer, 0, sizeof rh.sense_buffer);
    if (r.has_sense)
        std::memcpy(rh.sense_buffer, r.sense.data(), sizeof rh.sense_buffer);
    std::memcpy(reply.data(), &rh, kHeader);
    if (!r.data.empty())
        std::memcpy(reply.data() + kHeader, r.data.data(), std::min(r.data.size(), data_in));
    reply.resize(static_cast<size_t>(h.reply_len));
    replies_.push_back(std::move(reply));
    return static_cast<ssize_t>(count);
}

ssize_t SgFile::read(void *buf, size_t count) {
    if (replies_.empty())
        return fail(EAGAIN); // a real sg would wait for ever without O_NONBLOCK
    if (buf == nullptr)
        return fail(EFAULT);
    if (count < kHeader)
        return fail(EINVAL);
    std::vector<uint8_t> reply = std::move(replies_.front());
    replies_.pop_front();
    size_t n = std::min(count, reply.size());
    std::memcpy(buf, reply.data(), n);
    return static_cast<ssize_t>(n);
}

int SgFile::ioctl(unsigned long request, void *arg) {
    switch (request) {
    case SG_SET_TIMEOUT: {
        if (arg == nullptr)
            return static_cast<int>(fail(EFAULT));
        int t = 0;
        std::memcpy(&t, arg, sizeof t);
        if (t < 0)
            return static_cast<int>(fail(EIO));
        timeout_ = t;
        return 0;
    }
    case SG_GET_TIMEOUT:
        return timeout_;
    default:
        return static_cast<int>(fail(ENOTTY));
    }
}

} // namespace

std::unique_ptr<DeviceFile> open_sg(std::unique_ptr<Drive> drive, int flags) {
    // sg cannot lock a node exclusively with read-only access.
    if ((flags & O_ACCMODE) == O_RDONLY && (flags & O_EXCL)) {
        errno = EPERM;
        return nullptr;
    }
    // The node file's mode decides who may open the node.
    UniqueFd lockfd = open_node_file(*drive, "sg.lock", flags);
    if (!lockfd)
        return nullptr;
    // Exclusive only when asked for; otherwise shared with other opens.
    if (::flock(lockfd.get(), ((flags & O_EXCL) ? LOCK_EX : LOCK_SH) | LOCK_NB) < 0) {
        errno = EBUSY;
        return nullptr;
    }
    return std::make_unique<SgFile>(std::move(drive), std::move(lockfd));
}

} // namespace kro::vdrive
