// The sg driver in front of a virtual drive, with both of its interfaces.
//
// The old one: write() a struct sg_header, the CDB and any data out; read()
// the header back with the status fields filled in, followed by the data in.
//
// The v3 one (struct sg_io_hdr): the header points at the CDB, the data and
// a sense buffer. The SG_IO ioctl runs one command and moves its data-in
// straight into the caller's buffer; write() of the header queues a command
// (copying its data out) and read() completes the oldest one, filling the
// caller's data-in buffer then. The driver hands back at most 96 sense
// bytes, reports the data-in residual, and turns command queuing on for a
// node that has seen a v3 header.
#include "vdrive/sg_emulation.h"

#include "vdrive/scsi_layout.h"
#include "vdrive/scsi_target.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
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
constexpr size_t kIoHeader = sizeof(sg_io_hdr);
// The sense bytes the driver keeps of a command (the kernel's
// SCSI_SENSE_BUFFERSIZE) and the longest CDB a v3 header may carry.
constexpr size_t kDriverSenseBytes = 96;
constexpr size_t kMaxCdb = 252;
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

    // A command's reply, waiting for read() or, for SG_IO, delivered at
    // once: its status and sense, and its data-in, which is either `data`
    // or the blocks it read from the tape, left in the image (`recorded`,
    // where they lay in partition `partition` while the drive's data
    // generation was `generation`), so that a large block is copied once,
    // straight into the reader's buffer.
    struct Reply {
        bool v3 = false;
        sg_header header{}; // old interface: the request's header
        sg_io_hdr io{};     // v3: the request's header, completed at delivery
        uint8_t status = 0;
        bool has_sense = false;
        std::array<uint8_t, 18> sense{};
        std::vector<uint8_t> data;
        std::vector<Object> recorded;
        uint32_t partition = 0;
        uint32_t generation = 0;
        size_t length = 0;   // old interface: what read() returns (reply_len)
        size_t data_in = 0;  // bytes of data-in the device sent
        uint8_t corrupt = 0; // the corrupt-reply fault when the command ran
        bool lost = false;   // its blocks were rewritten before they were read
        std::chrono::steady_clock::time_point started;
    };

  private:
    enum class Fetch { read, rewritten, unreadable };
    Fetch fetch(const Reply &r, uint8_t *out, size_t n);
    void keep_waiting_replies();
    Reply run(std::span<const uint8_t> cdb, std::span<const uint8_t> out, size_t data_in);
    bool deliver(Reply &r, uint8_t *out, size_t n, bool locked);
    ssize_t write_v3(const void *buf, size_t count);
    ssize_t read_v3(void *buf, size_t count);
    int sg_io(void *arg);
    // Checks a v3 header and takes its CDB and data out; 0, or an errno.
    int take_v3(const sg_io_hdr &h, std::span<const uint8_t> &cdb, std::span<const uint8_t> &out,
                size_t &data_in);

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
void unreadable(SgFile::Reply &r) {
    r.status = scsi::kCheckCondition;
    r.has_sense = true;
    r.sense = unreadable_block_sense();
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
            unreadable(r);
            bytes.assign(bytes.size(), 0);
        }
        r.lost = f == Fetch::rewritten;
        r.data = std::move(bytes);
        r.recorded.clear();
    }
}

// Runs one command; the caller holds the lock.
SgFile::Reply SgFile::run(std::span<const uint8_t> cdb, std::span<const uint8_t> out,
                          size_t data_in) {
    Reply reply;
    reply.started = std::chrono::steady_clock::now();
    keep_waiting_replies();
    ScsiReply r = execute_scsi(*drive_, cdb, out, data_in);
    reply.corrupt = drive_->state().faults.corrupt_reply;
    reply.partition = drive_->state().partition;
    reply.generation = drive_->data_generation();
    reply.status = r.status;
    reply.has_sense = r.has_sense;
    reply.sense = r.sense;
    reply.data_in = r.data_in_length();
    reply.data = std::move(r.data);
    reply.recorded = std::move(r.recorded);
    return reply;
}

// Puts the first `n` bytes of the reply's data-in into `out`; false when
// its blocks were rewritten before it was read. `locked`: the caller holds
// the lock already.
bool SgFile::deliver(Reply &r, uint8_t *out, size_t n, bool locked) {
    if (r.lost)
        return false;
    if (!r.recorded.empty()) {
        Fetch f;
        if (locked) {
            f = fetch(r, out, n);
        } else {
            Drive::Lock guard = drive_->lock();
            f = fetch(r, out, n);
        }
        if (f == Fetch::rewritten)
            return false;
        if (f == Fetch::unreadable) {
            unreadable(r);
            std::memset(out, 0, n);
        }
    } else if (n > 0) {
        std::memcpy(out, r.data.data(), n);
    }
    damage(out, n, r.data_in, r.corrupt);
    return true;
}

// The v3 header of a delivered reply, as the driver completes it.
void complete(SgFile::Reply &r, size_t delivered) {
    sg_io_hdr &h = r.io;
    h.status = r.status;
    h.masked_status = static_cast<unsigned char>((r.status >> 1) & 0x7f);
    h.msg_status = 0;
    h.host_status = 0;
    h.driver_status = 0;
    h.sb_len_wr = 0;
    if (r.has_sense && h.sbp != nullptr && h.mx_sb_len > 0) {
        const size_t len = std::min({size_t{8} + r.sense[7], kDriverSenseBytes,
                                     size_t{h.mx_sb_len}, r.sense.size()});
        std::memcpy(h.sbp, r.sense.data(), len);
        h.sb_len_wr = static_cast<unsigned char>(len);
        h.driver_status = kDriverSense;
    }
    h.resid = h.dxfer_direction == SG_DXFER_FROM_DEV || h.dxfer_direction == SG_DXFER_TO_FROM_DEV
                  ? static_cast<int>(h.dxfer_len - delivered)
                  : 0;
    h.duration = static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - r.started)
                                           .count());
    h.info = h.masked_status != 0 || h.host_status != 0 || h.driver_status != 0 ? SG_INFO_CHECK : 0;
}

ssize_t SgFile::write(const void *buf, size_t count) {
    if (buf == nullptr)
        return fail(EFAULT);
    if (count < kHeader)
        return fail(EIO);
    sg_header h{};
    std::memcpy(&h, buf, kHeader);
    if (h.reply_len < 0)
        return write_v3(buf, count); // a v3 header: its direction field is negative
    if (count < kHeader + 6)
        return fail(EIO);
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
    {
        Drive::Lock guard = drive_->lock();
        reply = run(cdb, out, data_in);
    }
    // read() returns reply_len bytes, header first, whatever the device
    // sent; a reply_len below the header's size cuts the header itself.
    reply.header = h;
    reply.length = static_cast<size_t>(h.reply_len);
    replies_.push_back(std::move(reply));
    return static_cast<ssize_t>(count);
}

ssize_t SgFile::read(void *buf, size_t count) {
    if (replies_.empty())
        return fail(EAGAIN); // a real sg would wait for ever without O_NONBLOCK
    if (buf == nullptr)
        return fail(EFAULT);
    if (replies_.front().v3)
        return read_v3(buf, count);
    if (count < kHeader)
        return fail(EINVAL);
    Reply &reply = replies_.front();
    const size_t n = std::min(count, reply.length);
    uint8_t *out = static_cast<uint8_t *>(buf);
    const size_t header = std::min(n, kHeader);
    const size_t data = std::min(n - header, reply.data_in);
    const bool delivered = deliver(reply, out + header, data, false);
    if (delivered) {
        sg_header &rh = reply.header;
        rh.pack_len = rh.reply_len;
        rh.result = 0;
        rh.target_status = reply.status >> 1;
        rh.host_status = 0;
        rh.driver_status = reply.has_sense ? kDriverSense : 0;
        rh.other_flags = 0;
        std::memset(rh.sense_buffer, 0, sizeof rh.sense_buffer);
        if (reply.has_sense)
            std::memcpy(rh.sense_buffer, reply.sense.data(), sizeof rh.sense_buffer);
        std::memcpy(out, &rh, header);
        std::memset(out + header + data, 0, n - header - data);
    }
    replies_.pop_front();
    // A reply whose blocks another opener rewrote before it was read can no
    // longer give back what its command read: read() fails (EIO) rather
    // than deliver other bytes. (The kernel's driver holds the bytes from
    // the command's end; this node reads them from the image when asked.)
    return delivered ? static_cast<ssize_t>(n) : fail(EIO);
}

int SgFile::take_v3(const sg_io_hdr &h, std::span<const uint8_t> &cdb,
                    std::span<const uint8_t> &out, size_t &data_in) {
    if (h.interface_id != 'S')
        return ENOSYS;
    if (h.cmdp == nullptr || h.cmd_len < 6 || h.cmd_len > kMaxCdb)
        return EMSGSIZE;
    if (h.dxfer_len > static_cast<unsigned>(kMaxReply))
        return ENOMEM;
    const size_t len = h.dxfer_len;
    if (len > 0 && h.dxferp == nullptr && h.dxfer_direction != SG_DXFER_NONE)
        return EFAULT;
    cdb = std::span(h.cmdp, h.cmd_len);
    out = {};
    data_in = 0;
    switch (h.dxfer_direction) {
    case SG_DXFER_NONE:
        break;
    case SG_DXFER_TO_DEV:
        out = std::span(static_cast<const uint8_t *>(h.dxferp), len);
        break;
    case SG_DXFER_FROM_DEV:
    case SG_DXFER_TO_FROM_DEV:
        data_in = len;
        break;
    default:
        return EINVAL;
    }
    // A node that has seen a v3 header queues commands.
    command_queuing_ = true;
    return replies_.size() >= kMaxQueue ? EDOM : 0;
}

ssize_t SgFile::write_v3(const void *buf, size_t count) {
    if (count < kIoHeader)
        return fail(EINVAL);
    Reply reply;
    std::memcpy(&reply.io, buf, kIoHeader);
    std::span<const uint8_t> cdb, out;
    size_t data_in = 0;
    if (const int e = take_v3(reply.io, cdb, out, data_in); e != 0)
        return fail(e);
    {
        Drive::Lock guard = drive_->lock();
        const sg_io_hdr request = reply.io;
        reply = run(cdb, out, data_in);
        reply.io = request;
    }
    reply.v3 = true;
    replies_.push_back(std::move(reply));
    return static_cast<ssize_t>(count);
}

ssize_t SgFile::read_v3(void *buf, size_t count) {
    if (count < kIoHeader)
        return fail(EINVAL);
    Reply &reply = replies_.front();
    const size_t data = std::min<size_t>(reply.data_in, reply.io.dxfer_len);
    uint8_t *in = static_cast<uint8_t *>(reply.io.dxferp);
    const bool delivered = data == 0 || deliver(reply, in, data, false);
    if (delivered) {
        complete(reply, data);
        std::memcpy(buf, &reply.io, kIoHeader);
    }
    replies_.pop_front();
    return delivered ? static_cast<ssize_t>(count) : fail(EIO);
}

int SgFile::sg_io(void *arg) {
    if (arg == nullptr)
        return static_cast<int>(fail(EFAULT));
    Reply reply;
    std::memcpy(&reply.io, arg, kIoHeader);
    std::span<const uint8_t> cdb, out;
    size_t data_in = 0;
    if (const int e = take_v3(reply.io, cdb, out, data_in); e != 0)
        return static_cast<int>(fail(e));
    {
        Drive::Lock guard = drive_->lock();
        const sg_io_hdr request = reply.io;
        reply = run(cdb, out, data_in);
        reply.io = request;
        const size_t data = std::min<size_t>(reply.data_in, reply.io.dxfer_len);
        deliver(reply, static_cast<uint8_t *>(reply.io.dxferp), data, true);
        complete(reply, data);
    }
    std::memcpy(arg, &reply.io, kIoHeader);
    return 0;
}

int SgFile::ioctl(unsigned long request, void *arg) {
    switch (request) {
    case SG_IO:
        return sg_io(arg);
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
