// SCSI commands through the Linux sg driver's old interface.
//
// The sg driver reports a CHECK CONDITION with `result` 0: the SCSI status
// sits in `target_status` (shifted right by one bit), and the sense data the
// kernel collected with the failing command sits in `sense_buffer`, flagged
// by DRIVER_SENSE in `driver_status`. `result` carries an errno-style code
// only when the transfer itself failed.
#include "linux/sg_interface.h"

#include <scsi/sg.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include <fcntl.h>

#include "device/device.h"
#include "errors/debug_print.h"
#include "kro/drive.h"

static_assert(sizeof(sg_header) == kro::sg::header_size);
static_assert(offsetof(sg_header, reply_len) == kro::sg::off_reply_len);
static_assert(offsetof(sg_header, result) == kro::sg::off_result);
static_assert(offsetof(sg_header, sense_buffer) == kro::sg::off_sense);
static_assert(sizeof(sg_header::sense_buffer) == kro::sg::sense_size);
static_assert(kro::sg::sense_size == kro::scsi::reply_sense_size);

namespace kro::sg {
namespace {

using namespace kro::scsi;

// SCSI status byte values as the old interface shows them (shifted right by one).
constexpr unsigned target_check_condition = 0x02 >> 1;
constexpr unsigned target_busy = 0x08 >> 1;
constexpr unsigned driver_sense_flag = 0x08; // DRIVER_SENSE

// The calling thread's buffer that holds a request and then its reply,
// grown to the largest command the thread has sent so far.
thread_local std::vector<std::uint8_t> buffer;

Reply transfer_failed(int result) {
    Reply r;
    r.status = status_failed;
    r.length = result < 0 ? result : -1;
    return r;
}

} // namespace

ReplyStatus decode_reply(std::span<const std::uint8_t> bytes) {
    sg_header h;
    std::memcpy(&h, bytes.data(), sizeof h);
    const bool sense = (h.driver_status & driver_sense_flag) != 0;
    if (h.result != 0 || h.host_status != 0)
        return {status_failed, sense};
    switch (h.target_status) {
    case 0:
        // Sense without a failing status comes only with CHECK CONDITION.
        return {sense ? status_check_condition : status_good, sense};
    case target_check_condition:
        return {status_check_condition, sense};
    case target_busy:
        return {status_busy, sense};
    default:
        return {status_failed, sense};
    }
}

std::size_t build_request(std::vector<std::uint8_t> &buf, std::span<const std::uint8_t> cdb,
                          std::span<const std::uint8_t> data_out, std::size_t receive_len) {
    const std::size_t length = header_size + cdb.size() + data_out.size();
    const std::size_t reply = header_size + receive_len;
    if (buf.size() < length || buf.size() < reply)
        buf.resize(length > reply ? length : reply);
    sg_header h;
    std::memcpy(&h, buf.data(), sizeof h);
    h.reply_len = static_cast<int>(reply);
    h.twelve_byte = cdb.size() == 12 ? 1 : 0;
    std::memcpy(buf.data(), &h, sizeof h);
    std::memcpy(buf.data() + header_size, cdb.data(), cdb.size());
    if (!data_out.empty())
        std::memcpy(buf.data() + header_size + cdb.size(), data_out.data(), data_out.size());
    return length;
}

Reply take_reply(std::span<const std::uint8_t> reply, std::span<std::uint8_t> in) {
    Reply r;
    r.sent = true;
    if (reply.size() < header_size) {
        r.length = -1;
        return r;
    }
    const ReplyStatus rs = decode_reply(reply.first(header_size));
    r.status = rs.status;
    r.has_sense = rs.has_sense;
    std::memcpy(r.sense.data(), reply.data() + off_sense, sense_size);
    const std::size_t traced = reply.size() - off_sense < 32 ? reply.size() - off_sense : 32;
    trace_bytes("sense buffer\n", reply.data() + off_sense, static_cast<int>(traced));
    std::size_t length = reply.size() - header_size;
    if (length > in.size())
        length = in.size();
    if (length > 0)
        std::memcpy(in.data(), reply.data() + header_size, length);
    r.length = static_cast<int>(length);
    return r;
}

int set_timeout(int fd, int hundredths) {
    return kro::device::ioctl(fd, SG_SET_TIMEOUT, &hundredths);
}

Reply exchange(int fd, std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> data_out,
               std::span<std::uint8_t> in) {
    std::size_t request;
    try {
        request = build_request(buffer, cdb, data_out, in.size());
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return transfer_failed(-1);
    }

    const ssize_t written = kro::device::write(fd, buffer.data(), request);
    KRO_TRACE(2, "write() returned %d\n", static_cast<int>(written));
    if (written != static_cast<ssize_t>(request))
        return transfer_failed(written < 0 ? static_cast<int>(written) : -1);

    buffer[off_sense] = 0;
    const ssize_t got = kro::device::read(fd, buffer.data(), header_size + in.size());
    KRO_TRACE(2, "read() returned %d\n", static_cast<int>(got));
    if (got < 0) {
        Reply r = transfer_failed(static_cast<int>(got));
        r.sent = true;
        return r;
    }
    return take_reply(std::span(buffer.data(), static_cast<std::size_t>(got)), in);
}

} // namespace kro::sg

extern "C" {

scsi_handle kro_scsi_open(const char *pc) {
    if (pc == nullptr) {
        errno = ENOENT;
        return -1;
    }
    return kro::device::open(pc, O_RDWR | O_CLOEXEC); // no program started keeps it
}

int kro_scsi_close(scsi_handle n) {
    kro::device::close(static_cast<int>(n));
    return 0;
}

} // extern "C"
