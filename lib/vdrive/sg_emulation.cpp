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
// Commands a node holds, sent or waiting to be read, when command queuing
// is on; without it, one.
constexpr size_t kMaxQueue = 16;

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
    // A reply waiting for read(): the header, the data-in and the length
    // read() returns (reply_len: header, then data, then zeros up to it).
    // Its data-in is either `data` or the blocks it read from the tape,
    // left in the image (`recorded`, where they lay in partition
    // `partition` while the drive's data generation was `generation`), so
    // that a large block is copied once, straight into the reader's buffer.
    struct Reply {
        sg_header header;
        std::vector<uint8_t> data;
        std::vector<Object> recorded;
        uint32_t partition = 0;
        uint32_t generation = 0;
        size_t length = 0;
        size_t data_in = 0;  // bytes of data-in the device sent
        uint8_t corrupt = 0; // the corrupt-reply fault when the command ran
        bool lost = false;   // its blocks were rewritten before they were read
    };

    enum class Fetch { read, rewritten, unreadable };
    Fetch fetch(const Reply &r, uint8_t *out, size_t n);
    void keep_waiting_replies();

    std::unique_ptr<Drive> drive_;
    int timeout_ = kDefaultTimeout;
    bool command_queuing_ = false;
    std::deque<Reply> replies_;
};

// The corrupt-reply fault on the data-in delivered (`n` of the `sent`
// bytes): cut to half its length (the rest reads as zeros), or every byte
// turned into another.
void damage(uint8_t *data, size_t n, size_t sent, uint8_t mode) {
    if (mode == 1 && n > sent / 2)
        std::memset(data + sent / 2, 0, n - sent / 2);
    else if (mode == 2)
        for (size_t i = 0; i < n; ++i)
            data[i] = static_cast<uint8_t>(data[i] ^ 0x5A);
}

// Reads up to `n` bytes of the blocks `r` left in the image into `out`.
// The caller holds the drive's lock.
SgFile::Fetch SgFile::fetch(const Reply &r, uint8_t *out, size_t n) {
    if (drive_->check() != 0 || drive_->data_generation() != r.generation ||
        drive_->state().partition != r.partition)
        return Fetch::rewritten;
    for (const Object &block : r.recorded) {
        const size_t k = std::min<size_t>(block.length, n);
        if (k == 0)
            break;
        if (drive_->read_data(block, out, k) != 0)
            return Fetch::unreadable;
        out += k;
        n -= k;
    }
    return Fetch::read;
}

// A block the image would not give back: the reply becomes the drive's
// MEDIUM ERROR, its data zeros.
void unreadable(sg_header &h) {
    const std::array<uint8_t, 18> sense = unreadable_block_sense();
    h.target_status = scsi::kCheckCondition >> 1;
    h.driver_status = kDriverSense;
    std::memcpy(h.sense_buffer, sense.data(), sizeof h.sense_buffer);
}

// Before another command runs (it may rewrite the tape), the replies still
// waiting (command queuing) take their blocks out of the image, so that
// each holds the bytes its command read. The caller holds the lock.
void SgFile::keep_waiting_replies() {
    for (Reply &r : replies_) {
        if (r.recorded.empty())
            continue;
        std::vector<uint8_t> bytes(r.data_in);
        const Fetch f = fetch(r, bytes.data(), bytes.size());
        if (f == Fetch::unreadable) {
            unreadable(r.header);
            bytes.assign(bytes.size(), 0);
        }
        r.lost = f == Fetch::rewritten;
        r.data = std::move(bytes);
        r.recorded.clear();
    }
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
    // Until command queuing is turned on, a node takes no command while a
    // reply is still to be read.
    if (replies_.size() >= (command_queuing_ ? kMaxQueue : 1))
        return fail(EDOM);
    const uint8_t *bytes = static_cast<const uint8_t *>(buf);
    const size_t cdb_len = cdb_length(bytes[kHeader], h.twelve_byte);
    if (count < kHeader + cdb_len)
        return fail(EIO);
    std::span<const uint8_t> cdb(bytes + kHeader, cdb_len);
    std::span<const uint8_t> out(bytes + kHeader + cdb_len, count - kHeader - cdb_len);

    // reply_len counts the header: what is left of it is the data in.
    const size_t data_in =
        h.reply_len > static_cast<int>(kHeader) ? static_cast<size_t>(h.reply_len) - kHeader : 0;
    Reply reply;
    ScsiReply r;
    {
        Drive::Lock guard = drive_->lock();
        keep_waiting_replies();
        r = execute_scsi(*drive_, cdb, out, data_in);
        reply.corrupt = drive_->state().faults.corrupt_reply;
        reply.partition = drive_->state().partition;
        reply.generation = drive_->data_generation();
    }

    // read() returns reply_len bytes, header first, whatever the device
    // sent; a reply_len below the header's size cuts the header itself.
    sg_header &rh = reply.header;
    rh = h;
    rh.pack_len = h.reply_len;
    rh.result = 0;
    rh.target_status = r.status >> 1;
    rh.host_status = 0;
    rh.driver_status = r.has_sense ? kDriverSense : 0;
    rh.other_flags = 0;
    std::memset(rh.sense_buffer, 0, sizeof rh.sense_buffer);
    if (r.has_sense)
        std::memcpy(rh.sense_buffer, r.sense.data(), sizeof rh.sense_buffer);
    reply.data_in = r.data_in_length();
    reply.data = std::move(r.data);
    reply.recorded = std::move(r.recorded);
    reply.length = static_cast<size_t>(h.reply_len);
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
    Reply &reply = replies_.front();
    const size_t n = std::min(count, reply.length);
    uint8_t *out = static_cast<uint8_t *>(buf);
    const size_t header = std::min(n, kHeader);
    const size_t data = std::min(n - header, reply.data_in);
    bool delivered = !reply.lost;
    if (delivered && !reply.recorded.empty()) {
        Drive::Lock guard = drive_->lock();
        const Fetch f = fetch(reply, out + header, data);
        delivered = f != Fetch::rewritten;
        if (f == Fetch::unreadable) {
            unreadable(reply.header);
            std::memset(out + header, 0, data);
        }
    } else if (delivered && data > 0) {
        std::memcpy(out + header, reply.data.data(), data);
    }
    if (delivered) {
        std::memcpy(out, &reply.header, header);
        std::memset(out + header + data, 0, n - header - data);
        damage(out + header, data, reply.data_in, reply.corrupt);
    }
    replies_.pop_front();
    // A reply whose blocks another opener rewrote before it was read can no
    // longer give back what its command read: read() fails (EIO) rather
    // than deliver other bytes. (The kernel's driver holds the bytes from
    // the command's end; this node reads them from the image when asked.)
    return delivered ? static_cast<ssize_t>(n) : fail(EIO);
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
    case SG_SET_COMMAND_Q:
    case SG_GET_COMMAND_Q: {
        if (arg == nullptr)
            return static_cast<int>(fail(EFAULT));
        int q = command_queuing_ ? 1 : 0;
        if (request == SG_SET_COMMAND_Q) {
            std::memcpy(&q, arg, sizeof q);
            command_queuing_ = q != 0;
        } else {
            std::memcpy(arg, &q, sizeof q);
        }
        return 0;
    }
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
