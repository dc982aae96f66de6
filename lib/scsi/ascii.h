// The text of an ASCII field of a drive's reply (identification, serial
// numbers, text log parameters): one rule wherever such a field is shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kro::scsi {

// Writes the field's text into `text` (room for field.size() + 1 bytes),
// NUL-terminated, and returns its length: the field up to its first NUL,
// trailing blanks dropped, characters that do not print shown as '?'.
inline std::size_t ascii_text(std::span<const std::uint8_t> field, char *text) {
    std::size_t n = 0;
    while (n < field.size() && field[n] != 0)
        ++n;
    while (n > 0 && field[n - 1] == ' ')
        --n;
    for (std::size_t i = 0; i < n; ++i)
        text[i] = field[i] >= 0x20 && field[i] < 0x7F ? static_cast<char>(field[i]) : '?';
    text[n] = '\0';
    return n;
}

} // namespace kro::scsi
