// SCSI commands through the Linux sg driver's v3 interface (SG_IO).
//
// The driver reports a CHECK CONDITION as the SCSI status byte in `status`
// (and shifted right by one in `masked_status`), with the sense data the
// kernel collected with the failing command in the sense buffer, its
// length in `sb_len_wr` and DRIVER_SENSE in `driver_status`. `host_status`
// is non-zero only when the transfer itself failed (no connection, bus
// busy, time-out, reset); the low bits of `driver_status` likewise.
#include "linux/sg_interface.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>

#include "device/device.h"
#include "errors/debug_print.h"
#include "kro/drive.h"

namespace kro::sg {
namespace {

using namespace kro::scsi;

constexpr unsigned scsi_check_condition = 0x02;
constexpr unsigned scsi_busy = 0x08;
constexpr unsigned driver_sense_flag = 0x08; // DRIVER_SENSE
constexpr unsigned driver_failure_mask = 0x07;

// The calling thread's sense buffer; the traces show its first bytes.
thread_local std::uint8_t sense_buffer[max_sense_size];
constexpr int traced_sense = 32;

int status_of(const sg_io_hdr &h, bool sense) {
    if (h.host_status != 0 || (h.driver_status & driver_failure_mask) != 0)
        return status_failed;
    switch (h.status) {
    case 0:
        // Sense without a failing status comes only with CHECK CONDITION.
        return sense ? status_check_condition : status_good;
    case scsi_check_condition:
        return status_check_condition;
    case scsi_busy:
        return status_busy;
    default:
        return status_failed;
    }
}

} // namespace

void fill_header(sg_io_hdr &h, std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data,
                 bool sending, unsigned timeout_ms, std::uint8_t *sense) {
    h = sg_io_hdr{};
    h.interface_id = 'S';
    h.dxfer_direction = data.empty() ? SG_DXFER_NONE : sending ? SG_DXFER_TO_DEV : SG_DXFER_FROM_DEV;
    h.cmd_len = static_cast<unsigned char>(cdb.size());
    h.cmdp = const_cast<std::uint8_t *>(cdb.data()); // the driver only reads it
    h.dxfer_len = static_cast<unsigned>(data.size());
    h.dxferp = data.empty() ? nullptr : data.data();
    h.mx_sb_len = static_cast<unsigned char>(max_sense_size);
    h.sbp = sense;
    h.timeout = timeout_ms;
    h.flags = SG_FLAG_DIRECT_IO; // the driver falls back to its own pages where it must
}

Reply take_reply(const sg_io_hdr &h, const std::uint8_t *sense) {
    Reply r;
    r.sent = true;
    r.sense_length = h.sb_len_wr < max_sense_size ? h.sb_len_wr : max_sense_size;
    r.has_sense = r.sense_length > 0 || (h.driver_status & driver_sense_flag) != 0;
    if (r.sense_length > 0)
        std::memcpy(r.sense.data(), sense, r.sense_length);
    r.status = status_of(h, r.has_sense);
    if (h.dxfer_direction == SG_DXFER_FROM_DEV) {
        const int resid = h.resid < 0 ? 0 : h.resid;
        const long got = static_cast<long>(h.dxfer_len) - resid;
        r.length = got < 0 ? 0 : static_cast<int>(got);
    } else {
        r.length = 0;
    }
    return r;
}

Reply exchange(int fd, std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data,
               bool sending, unsigned timeout_ms) {
    sg_io_hdr h;
    fill_header(h, cdb, data, sending, timeout_ms, sense_buffer);
    std::memset(sense_buffer, 0, sizeof sense_buffer);
    const int result = kro::device::ioctl(fd, SG_IO, &h);
    KRO_TRACE(2, "ioctl(SG_IO) returned %d\n", result);
    if (result < 0) {
        Reply r;
        r.error = errno;
        return r;
    }
    trace_bytes("sense buffer\n", sense_buffer, traced_sense);
    return take_reply(h, sense_buffer);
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
