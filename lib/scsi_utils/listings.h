// The SCSI utilities' pieces below the public operations: sending one of
// their commands, and turning received bytes into the printouts, so that
// the printouts can be checked on captured or hand-made replies.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kro/types.h"
#include "scsi_utils/layouts.h"

namespace kro::scsi_utils {

// Sends `cdb` (a copy of a template, patched) as command `c` of drive d,
// receiving into `reply` (reply_len bytes). The result of
// kro_do_scsi_command.
int send(kro_descriptor d, const Command &c, std::array<std::uint8_t, 10> cdb, std::uint8_t *reply);

// The bytes of `buffer` that a command reports as received (res >= 0).
inline std::span<const std::uint8_t> received(std::span<const std::uint8_t> buffer, int res) {
    return buffer.first(std::min(static_cast<std::size_t>(res), buffer.size()));
}

// The LOCATE command of a block.
std::array<std::uint8_t, 10> locate_cdb(int blockno);

// The three steps of every locate. First, data written through SCSI still
// owe their closing file marks: they go where the data end, not where the
// locate leads (0 or the failure).
int write_owed_marks(kro_descriptor d);
// Then LOCATE `cdb` goes to the drive; a blank tape's complaint is no
// failure when `blank_ok` (its beginning is where the locate was to go).
int locate_directly(kro_descriptor d, const std::array<std::uint8_t, 10> &cdb, bool blank_ok);
// Last, the descriptor's position after a locate to block `blockno` that
// ended with `res`, from the locate itself: the tape driver's numbers are
// stale after a command sent past it.
void note_locate(kro_descriptor d, int blockno, int res);

// Prints mode parameter data, of which `data` are the bytes the drive
// sent: the header, the block descriptors and every page, never reading
// past the received bytes whatever the lengths inside say. False, with
// nothing printed, when the data hold no more than their header.
bool print_mode_data(std::span<const std::uint8_t> data);

// Prints the parameters of one received log page, within both its page
// length and the received bytes.
void print_log_page(std::span<const std::uint8_t> page);

// Whether a log parameter with control byte `control` holds ASCII text.
inline bool ascii_param(std::uint8_t control) {
    return (control & log::kParamFormatMask) == log::kParamFormatAscii;
}
// Room for the text of any log parameter: 255 value bytes and a NUL.
inline constexpr std::size_t kParamTextRoom = 256;

} // namespace kro::scsi_utils
