// SCSI commands through the Linux sg driver's old interface.
//
// The sg driver reports a CHECK CONDITION with `result` 0: the SCSI status
// sits in `target_status` (shifted right by one bit), and the sense data the
// kernel collected with the failing command sits in `sense_buffer`, flagged
// by DRIVER_SENSE in `driver_status`. `result` carries an errno-style code
// only when the transfer itself failed. The drive clears its sense once it
// has been delivered, so a REQUEST SENSE sent afterwards would answer
// NO SENSE: the sense of a failed command is taken from its own reply.
#include "linux/sg_transport.h"

#include <scsi/sg.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>

#include "device/device.h"
#include "errors/debug_print.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/trace.h"
#include "scsi/commands.h"

static_assert(sizeof(sg_header) == kro::sg::header_size);
static_assert(offsetof(sg_header, reply_len) == kro::sg::off_reply_len);
static_assert(offsetof(sg_header, result) == kro::sg::off_result);
static_assert(offsetof(sg_header, sense_buffer) == kro::sg::off_sense);
static_assert(sizeof(sg_header::sense_buffer) == kro::sg::sense_size);

unsigned char kro_sensebuf[18];

namespace kro::sg {
namespace {

// SCSI status byte values as the old interface shows them (shifted right by one).
constexpr unsigned target_check_condition = 0x02 >> 1;
constexpr unsigned target_busy = 0x08 >> 1;
constexpr unsigned driver_sense_flag = 0x08; // DRIVER_SENSE

constexpr const char *check_message =
    "kro_scsi_command: %s command returned  a %d, \nrequest sense data: \n"
    "%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x\n";
constexpr const char *busy_message =
    "While attempting SCSI passthrough, we encountered a \ndevice which was not ready";
constexpr const char *failed_message =
    "While attempting SCSI passthrough, we encountered an \nunrecoverable system error";
constexpr const char *too_big_message =
    "kro_scsi_command: %s command of %d data bytes does not fit the %d-byte SCSI "
    "transfer buffer\n";

// Process-wide transport state: one buffer holding the request and then the
// reply, whether the last reply carried sense, and the REQUEST SENSE guard.
struct Transport {
    alignas(sg_header) std::uint8_t buffer[buffer_size] = {};
    bool gotstatus = false;
    bool recursive = false;

    sg_header header() const {
        sg_header h;
        std::memcpy(&h, buffer, sizeof h);
        return h;
    }
};
Transport transport;

// Frames and buffers are traced in the library's one dump layout.
void dump(const char *title, const std::uint8_t *p, int n) {
    if (kro_debug < 2)
        return;
    std::fputs(title, stderr);
    kro_debug_dump(p, n);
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

int build_request(std::span<std::uint8_t> buffer, std::span<const std::uint8_t> cdb,
                  std::span<const std::uint8_t> data_out, bool sending, int receive_len) {
    const std::size_t length = header_size + cdb.size() + data_out.size();
    if (length > buffer.size() || buffer.size() < header_size)
        return -1;
    if (receive_len < 0 || static_cast<std::size_t>(receive_len) > buffer.size() - header_size)
        return -1;
    sg_header h;
    std::memcpy(&h, buffer.data(), sizeof h);
    h.reply_len = sending ? reply_len_sending : max_reply_data;
    h.twelve_byte = cdb.size() == 12 ? 1 : 0;
    std::memcpy(buffer.data(), &h, sizeof h);
    std::memcpy(buffer.data() + header_size, cdb.data(), cdb.size());
    if (!data_out.empty())
        std::memcpy(buffer.data() + header_size + cdb.size(), data_out.data(), data_out.size());
    return static_cast<int>(length);
}

int finish_command(scsi_handle n, const char *op, std::span<const std::uint8_t> reply,
                   std::uint8_t *data, int nRdWr, bool sending) {
    const std::size_t got = reply.size() < buffer_size ? reply.size() : buffer_size;
    if (reply.data() != transport.buffer)
        std::memmove(transport.buffer, reply.data(), got);
    if (got < header_size) {
        transport.gotstatus = false;
        return kro_scsi_check(n, op, status_failed, -1);
    }
    const ReplyStatus rs = decode_reply(std::span(transport.buffer, header_size));
    transport.gotstatus = rs.has_sense;
    dump("sense buffer\n", transport.buffer + off_sense, 32);

    int length = nRdWr;
    if (!sending) {
        length = static_cast<int>(got - header_size);
        if (length > nRdWr)
            length = nRdWr;
        if (length > 0 && data != nullptr)
            std::memcpy(data, transport.buffer + header_size, static_cast<std::size_t>(length));
        if (rs.status == status_good && length > 0 && kro_debug > 3)
            dump("Read/Write buffer:\n", data, length);
    }
    return kro_scsi_check(n, op, rs.status, length);
}

bool got_sense() { return transport.gotstatus; }

} // namespace kro::sg

using namespace kro::sg;

extern "C" {

void kro_set_transfer_length(unsigned char *cdb, int n) {
    cdb[kro::cdb6::length_msb] = static_cast<unsigned char>((n >> 16) & 0xff);
    cdb[kro::cdb6::length_mid] = static_cast<unsigned char>((n >> 8) & 0xff);
    cdb[kro::cdb6::length_lsb] = static_cast<unsigned char>(n & 0xff);
}

scsi_handle kro_scsi_open(const char *pc) {
    if (pc == nullptr) {
        errno = ENOENT;
        return -1;
    }
    return kro::device::open(pc, O_RDWR);
}

int kro_scsi_close(scsi_handle n) {
    kro::device::close(static_cast<int>(n));
    return 0;
}

int kro_scsi_command(scsi_handle n, const char *pcOp, unsigned char *pcCmd, int nCmd,
                     unsigned char *pcRdWr, int nRdWr, int delay, int writeflag) {
    KRO_TRACE(4, "Entering %s\n", "kro_scsi_command");
    if (pcOp == nullptr || pcCmd == nullptr || (pcRdWr == nullptr && nRdWr > 0)) {
        kro_errno = KRO_EFAULT;
        kro_eprintf("%s called with NULL %s\n", "kro_scsi_command",
                    pcOp == nullptr    ? "Operation Name"
                    : pcCmd == nullptr ? "SCSI CDB"
                                       : "data buffer pointer");
        return -1;
    }
    if (nCmd <= 0 || nCmd > 16 || nRdWr < 0) {
        kro_errno = KRO_EFAULT;
        kro_eprintf("kro_scsi_command: %s command has an invalid CDB length %d or data "
                    "length %d\n",
                    pcOp, nCmd, nRdWr);
        return -1;
    }

    // A short REQUEST SENSE right after a reply that carried sense is
    // answered from that reply.
    if (transport.gotstatus && pcCmd[kro::cdb6::opcode] == kro::cdb6::op_request_sense &&
        nRdWr <= 15) {
        if (nRdWr > 0)
            std::memcpy(pcRdWr, transport.buffer + off_sense, static_cast<std::size_t>(nRdWr));
        transport.gotstatus = false;
        return kro_scsi_check(n, pcOp, 0, nRdWr);
    }

    const std::span<const std::uint8_t> cdb(pcCmd, static_cast<std::size_t>(nCmd));
    const std::span<const std::uint8_t> out =
        writeflag ? std::span<const std::uint8_t>(pcRdWr, static_cast<std::size_t>(nRdWr))
                  : std::span<const std::uint8_t>();
    const int receive = writeflag ? 0 : nRdWr;
    // Check the fit before anything reaches the driver.
    if (header_size + cdb.size() + out.size() > buffer_size ||
        static_cast<std::size_t>(receive) > buffer_size - header_size) {
        kro_errno = KRO_EBLKSIZE;
        kro_eprintf(too_big_message, pcOp, nRdWr, static_cast<int>(buffer_size));
        return -1;
    }

    // The driver counts hundredths of a second; a delay too long to express
    // that way is held at the longest time-out there is.
    const std::int64_t hundredths = std::int64_t{delay} * 100;
    int timeout = hundredths > INT32_MAX ? INT32_MAX : static_cast<int>(hundredths);
    if (kro::device::ioctl(static_cast<int>(n), SG_SET_TIMEOUT, &timeout) < 0) {
        const int err = errno;
        std::perror("kro_scsi_command - setting delay");
        // A node that takes no time-out is no generic SCSI device.
        kro_errno = err == ENOTTY ? KRO_ENOTTAPE : KRO_EIO;
        kro_eprintf(
            "kro_scsi_command: %s command: cannot set the time-out of the SCSI device: %s\n", pcOp,
            std::strerror(err));
        errno = err;
        return -1;
    }

    const int request = build_request(transport.buffer, cdb, out, writeflag != 0, receive);
    KRO_TRACE(2, "sending scsi command %s:\n", pcOp);
    dump("sending scsi frame:\n", pcCmd, nCmd);
    if (writeflag && kro_debug > 3)
        dump("Read/Write buffer:\n", pcRdWr, nRdWr);

    const ssize_t written = kro::device::write(static_cast<int>(n), transport.buffer,
                                               static_cast<std::size_t>(request));
    KRO_TRACE(2, "write() returned %d\n", static_cast<int>(written));
    if (written != request) {
        return kro_scsi_check(n, pcOp, status_failed, written < 0 ? static_cast<int>(written) : -1);
    }

    transport.buffer[off_sense] = 0;
    const ssize_t got = kro::device::read(static_cast<int>(n), transport.buffer, buffer_size);
    KRO_TRACE(2, "read() returned %d\n", static_cast<int>(got));
    if (got < 0) {
        transport.gotstatus = false;
        return kro_scsi_check(n, pcOp, status_failed, static_cast<int>(got));
    }
    return finish_command(n, pcOp, std::span(transport.buffer, static_cast<std::size_t>(got)),
                          pcRdWr, nRdWr, writeflag != 0);
}

int kro_scsi_check(scsi_handle n, const char *pcOp, int stat, int len) {
    KRO_TRACE(2, "kro_scsi_check called with status %d len %d\n", stat, len);
    if (n == 0)
        return kro_errno == KRO_SUCCESS ? len : -stat;
    if (pcOp == nullptr)
        pcOp = "";

    if (stat == status_good) {
        kro_errno = KRO_SUCCESS;
    } else if (stat == status_busy) {
        kro_errno = KRO_EBUSY;
        kro_eprintf("%s", busy_message);
    } else if (stat == status_check_condition) {
        if (transport.recursive)
            return 0;
        if (transport.gotstatus) {
            std::memcpy(kro_sensebuf, transport.buffer + off_sense, sense_size);
            kro_sensebuf[16] = kro_sensebuf[17] = 0;
        } else {
            // No sense came with the reply: ask the drive for it.
            transport.recursive = true;
            const int res =
                kro_scsi_command(n, "sense", kro_cdb_request_sense, 6, kro_sensebuf, 18, 5, 0);
            transport.recursive = false;
            KRO_TRACE(3, "request sense returns res %d:\n", res);
        }
        const unsigned char *s = kro_sensebuf;
        kro_eprintf(check_message, pcOp, stat, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8],
                    s[9], s[10], s[11], s[12], s[13], s[14], s[15]);
        if (kro_debug > 2)
            std::fputs(kro_eprint_buf, stderr);

        using namespace kro::sense;
        const int key = s[flags_key] & key_mask;
        kro_errno = KRO_SUCCESS;
        if (key_codes[key] >= 0) {
            kro_errno = key_codes[key];
        } else if (s[response_code] & valid_bit) {
            if (s[flags_key] & ili_bit) {
                const std::int32_t info = static_cast<std::int32_t>(
                    (std::uint32_t{s[information]} << 24) |
                    (std::uint32_t{s[information + 1]} << 16) |
                    (std::uint32_t{s[information + 2]} << 8) | std::uint32_t{s[information + 3]});
                // A residue that makes the block shorter than nothing (or
                // overflows) is a broken reply, not a short block: reported
                // as an I/O error rather than as a negative "success".
                const std::int64_t block = std::int64_t{len} - info;
                if (block < 0 || block > INT32_MAX)
                    kro_errno = KRO_EIO;
                else
                    len = static_cast<int>(block);
            } else if (s[flags_key] & filemark_bit) {
                len = 0;
            } else if (s[flags_key] & eom_bit) {
                kro_errno = KRO_ENOSPC;
            }
        }
    } else {
        kro_errno = KRO_ENXIO;
        kro_eprintf("%s", failed_message);
    }
    return kro_errno == KRO_SUCCESS ? len : -stat;
}

} // extern "C"
