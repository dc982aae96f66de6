// The SCSI command transport: one command at a time through the
// pass-through interface, and the judgement of its status and sense data.
//
// The kernel collects the sense data of a failing command with the command
// itself (the drive then clears it), so the sense of a CHECK CONDITION is
// the reply's own; a REQUEST SENSE is sent only when a reply came without
// it. A short REQUEST SENSE right after such a reply is answered from it.
#include "transport/transport.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include "errors/debug_print.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/trace.h"
#include "linux/sg_interface.h"
#include "scsi/commands.h"

KRO_THREAD_LOCAL unsigned char kro_sensebuf[18];

namespace kro::scsi {
namespace {

constexpr const char *check_message =
    "kro_scsi_command: %s command returned  a %d, \nrequest sense data: \n"
    "%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x\n";
constexpr const char *busy_message =
    "While attempting SCSI passthrough, we encountered a \ndevice which was not ready";
constexpr const char *failed_message =
    "While attempting SCSI passthrough, we encountered an \nunrecoverable system error";
constexpr const char *not_generic_message =
    "kro_scsi_command: %s command: the device takes no SCSI commands: %s\n";
constexpr const char *negative_delay_message =
    "kro_scsi_command: %s command: the time-out of %d seconds is negative\n";
constexpr const char *too_big_message =
    "kro_scsi_command: %s command of %d data bytes exceeds the largest SCSI transfer of %d "
    "bytes\n";

// The transport state of the calling thread: the sense of its last reply,
// whether it is still to be handed out, and the REQUEST SENSE guard.
struct Transport {
    std::uint8_t sense[max_sense_size] = {};
    bool gotstatus = false;
    bool recursive = false;
};
thread_local Transport transport;

std::int32_t information_field(const unsigned char *s) {
    using namespace kro::sense;
    return static_cast<std::int32_t>(
        (std::uint32_t{s[information]} << 24) | (std::uint32_t{s[information + 1]} << 16) |
        (std::uint32_t{s[information + 2]} << 8) | std::uint32_t{s[information + 3]});
}

// The code of a CHECK CONDITION by its sense data; `len` becomes the true
// block length of a short or long read, or 0 at a file mark.
int check_condition_code(const unsigned char *s, int &len) {
    using namespace kro::sense;
    const int key = s[flags_key] & key_mask;
    if (key_codes[key] >= 0)
        return key_codes[key];
    if (!(s[response_code] & valid_bit))
        return KRO_SUCCESS;
    if (s[flags_key] & ili_bit) {
        // A residue that makes the block shorter than nothing (or overflows)
        // is a broken reply, not a short block: an I/O error rather than a
        // negative "success".
        const std::int64_t block = std::int64_t{len} - information_field(s);
        if (block < 0 || block > INT32_MAX)
            return KRO_EIO;
        len = static_cast<int>(block);
        return KRO_SUCCESS;
    }
    if (s[flags_key] & filemark_bit) {
        len = 0;
        return KRO_SUCCESS;
    }
    if (s[flags_key] & eom_bit)
        return KRO_ENOSPC;
    return KRO_SUCCESS;
}

} // namespace

int finish(scsi_handle n, const char *op, const Reply &reply, int requested, bool sending) {
    // A request that never reached the driver leaves the last reply's sense.
    if (reply.sent)
        transport.gotstatus = reply.has_sense;
    if (reply.has_sense)
        std::memcpy(transport.sense, reply.sense.data(), sizeof transport.sense);
    if (reply.status == status_failed)
        return kro_scsi_check(n, op, status_failed, reply.length);
    // A receiving command that went through reports the bytes that arrived;
    // the sense of a short or long block counts from the length asked for.
    const bool received = reply.status == status_good && !sending;
    return kro_scsi_check(n, op, reply.status, received ? reply.length : requested);
}

bool got_sense() { return transport.gotstatus; }

int command(scsi_handle n, const char *pcOp, unsigned char *pcCmd, int nCmd,
            unsigned char *pcRdWr, int nRdWr, int delay, int writeflag, int &received) {
    KRO_TRACE(4, "Entering %s\n", "kro_scsi_command");
    received = 0;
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
            std::memcpy(pcRdWr, transport.sense, static_cast<std::size_t>(nRdWr));
        received = nRdWr;
        transport.gotstatus = false;
        return kro_scsi_check(n, pcOp, 0, nRdWr);
    }

    // Check the size before anything reaches the driver.
    if (!fits(nRdWr)) {
        kro_errno = KRO_EBLKSIZE;
        kro_eprintf(too_big_message, pcOp, nRdWr, max_transfer);
        return -1;
    }

    if (delay < 0) {
        kro_errno = KRO_EIO;
        kro_eprintf(negative_delay_message, pcOp, delay);
        return -1;
    }
    // The driver counts milliseconds; a delay too long to express that way
    // is held at the longest time-out there is.
    const std::uint64_t ms = std::uint64_t{static_cast<unsigned>(delay)} * 1000;
    const unsigned timeout_ms = ms > UINT_MAX ? UINT_MAX : static_cast<unsigned>(ms);

    KRO_TRACE(2, "sending scsi command %s:\n", pcOp);
    trace_bytes("sending scsi frame:\n", pcCmd, nCmd);
    if (writeflag && kro_debug > 3)
        trace_bytes("Read/Write buffer:\n", pcRdWr, nRdWr);

    const std::span<const std::uint8_t> cdb(pcCmd, static_cast<std::size_t>(nCmd));
    const std::span<std::uint8_t> data(pcRdWr, static_cast<std::size_t>(nRdWr));
    const Reply reply = kro::sg::exchange(static_cast<int>(n), cdb, data, writeflag != 0, timeout_ms);
    if (!reply.sent && reply.error == ENOTTY) {
        // A node that takes no SCSI commands is no generic SCSI device.
        kro_errno = KRO_ENOTTAPE;
        kro_eprintf(not_generic_message, pcOp, std::strerror(reply.error));
        errno = reply.error;
        return -1;
    }
    if (!writeflag && reply.sent && reply.length > 0)
        received = reply.length;
    if (!writeflag && reply.status == status_good && reply.length > 0 && kro_debug > 3)
        trace_bytes("Read/Write buffer:\n", pcRdWr, reply.length);
    return finish(n, pcOp, reply, nRdWr, writeflag != 0);
}

} // namespace kro::scsi

using namespace kro::scsi;

extern "C" {

void kro_set_transfer_length(unsigned char *cdb, int n) {
    cdb[kro::cdb6::length_msb] = static_cast<unsigned char>((n >> 16) & 0xff);
    cdb[kro::cdb6::length_mid] = static_cast<unsigned char>((n >> 8) & 0xff);
    cdb[kro::cdb6::length_lsb] = static_cast<unsigned char>(n & 0xff);
}

int kro_scsi_command(scsi_handle n, const char *pcOp, unsigned char *pcCmd, int nCmd,
                     unsigned char *pcRdWr, int nRdWr, int delay, int writeflag) {
    int received = 0;
    return command(n, pcOp, pcCmd, nCmd, pcRdWr, nRdWr, delay, writeflag, received);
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
            std::memcpy(kro_sensebuf, transport.sense, sizeof kro_sensebuf);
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
        kro_errno = check_condition_code(s, len);
    } else {
        kro_errno = KRO_ENXIO;
        kro_eprintf("%s", failed_message);
    }
    return kro_errno == KRO_SUCCESS ? len : -stat;
}

} // extern "C"
