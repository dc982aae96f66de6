// The kernel's generic-SCSI node (sgN) through its old read/write
// interface: a request is one write() of struct sg_header, the CDB and any
// data out; the reply is one read() of the header and the data in.
//
// reply_len counts the 36-byte header: the driver hands back that many
// bytes, header first, whatever the device sent, so a command asks for the
// header plus its data-in length (the header alone when it sends data or
// none).
//
// The pieces below are exposed so that request layout and reply decoding
// can be checked on hand-written bytes without a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "scsi/reply.h"

namespace kro::sg {

inline constexpr std::size_t header_size = 36;
inline constexpr std::size_t sense_size = 16; // sense bytes a reply header carries

// Offsets inside the 36-byte header.
inline constexpr std::size_t off_pack_len = 0;
inline constexpr std::size_t off_reply_len = 4;
inline constexpr std::size_t off_pack_id = 8;
inline constexpr std::size_t off_result = 12;
inline constexpr std::size_t off_status_word = 16; // the bit-field word
inline constexpr std::size_t off_sense = 20;

struct ReplyStatus {
    int status;     // one of kro::scsi::Status
    bool has_sense; // the header's sense_buffer holds the failing command's sense
};

// Decodes the status fields of a reply header. `header` holds at least
// header_size bytes as the driver returned them.
ReplyStatus decode_reply(std::span<const std::uint8_t> header);

// Lays out a request in `buffer`, grown to fit: header fields reply_len and
// twelve_byte, then the CDB, then `data_out`. Other header fields keep what
// the buffer held. Returns the request length.
std::size_t build_request(std::vector<std::uint8_t> &buffer, std::span<const std::uint8_t> cdb,
                          std::span<const std::uint8_t> data_out, std::size_t receive_len);

// Takes a reply as read() returned it: its status, its sense and the data
// in, of which at most in.size() bytes are copied into `in`.
kro::scsi::Reply take_reply(std::span<const std::uint8_t> reply, std::span<std::uint8_t> in);

// SG_SET_TIMEOUT, in hundredths of a second: the ioctl's result.
int set_timeout(int fd, int hundredths);

// One command: `data_out` is sent, or up to in.size() bytes are received.
kro::scsi::Reply exchange(int fd, std::span<const std::uint8_t> cdb,
                          std::span<const std::uint8_t> data_out, std::span<std::uint8_t> in);

} // namespace kro::sg
