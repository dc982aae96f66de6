// The generic-SCSI transport on Linux: the sg driver's old read/write
// interface. A request is one write() of header + CDB (+ data out); the
// reply is one read() of header + data in.
//
// The pieces below are exposed so that reply decoding and request layout
// can be checked on hand-written bytes without a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kro/types.h"

namespace kro::sg {

inline constexpr std::size_t buffer_size = 8192;
inline constexpr std::size_t header_size = 36;
inline constexpr std::size_t sense_size = 16; // sense bytes a reply header carries
// Largest data part of a reply: the buffer less its header.
inline constexpr int max_reply_data = static_cast<int>(buffer_size - header_size);

// Offsets inside the 36-byte header.
inline constexpr std::size_t off_pack_len = 0;
inline constexpr std::size_t off_reply_len = 4;
inline constexpr std::size_t off_pack_id = 8;
inline constexpr std::size_t off_result = 12;
inline constexpr std::size_t off_status_word = 16; // the bit-field word
inline constexpr std::size_t off_sense = 20;

// The status a reply stands for, as kro_scsi_check takes it.
enum Status : int {
    status_good = 0,
    status_check_condition = 2,
    status_busy = 4,
    status_failed = 255, // transfer failed or the host adapter reported an error
};

struct ReplyStatus {
    int status;     // one of Status
    bool has_sense; // the header's sense_buffer holds the failing command's sense
};

// Decodes the status fields of a reply header. `header` holds at least
// header_size bytes as the driver returned them.
ReplyStatus decode_reply(std::span<const std::uint8_t> header);

// Lays out a request in `buffer`: header fields reply_len and twelve_byte,
// then the CDB, then `data_out` (for a sending command). Other header fields
// keep what the buffer held. Returns the request length, or -1 when the
// request (or the reply of `receive_len` data bytes) does not fit.
int build_request(std::span<std::uint8_t> buffer, std::span<const std::uint8_t> cdb,
                  std::span<const std::uint8_t> data_out, bool sending, int receive_len);

// Finishes a command whose reply has been read: takes the reply into the
// transport buffer (unless it is already there), copies the data in for a
// receiving command, records whether sense came with it and returns what
// kro_scsi_check makes of it. `reply` is what read() returned.
int finish_command(scsi_handle n, const char *op, std::span<const std::uint8_t> reply,
                   std::uint8_t *data, int nRdWr, bool sending);

// Whether the last reply carried sense data.
bool got_sense();

} // namespace kro::sg
