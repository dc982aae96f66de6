// Trace level and the hexadecimal buffer dump.
#include <cstdio>
#include <span>

#include "kro/trace.h"

// At 0, KRO_TRACE and trace_bytes print nothing; dumps of SCSI bytes need 2 or more.
int kro_debug = 0;

namespace {

constexpr int row_bytes = 16;

// Bytes are printed as hex pairs without spaces. A short row is padded by two spaces per missing
// byte, so its text column starts where a full row's does. Bytes outside printable ASCII (32 to
// 126) show as '.'.
void dump_row(FILE *f, int offset, std::span<const unsigned char> row, bool with_offsets,
              bool with_text) {
    if (with_offsets)
        std::fprintf(f, "%04x: ", static_cast<unsigned>(offset));
    for (unsigned char c : row)
        std::fprintf(f, "%02x", c);
    if (with_text) {
        for (std::size_t missing = row.size(); missing < row_bytes; ++missing)
            std::fputs("  ", f);
        std::fputc('\t', f);
        for (unsigned char c : row)
            std::fputc(c >= 32 && c <= 126 ? c : '.', f);
    }
    std::fputc('\n', f);
}

} // namespace

extern "C" void kro_dump(FILE *f, const void *data, int size, int with_offsets, int with_text) {
    // A null data pointer writes a single '0' to standard error, whichever stream f names.
    if (data == nullptr) {
        std::fputc('0', stderr);
        return;
    }
    if (size < 0)
        size = 0;
    const std::span bytes(static_cast<const unsigned char *>(data), static_cast<std::size_t>(size));

    // Full rows while more than one row remains; the last row (possibly
    // empty, possibly full) is always printed.
    int i = 0;
    // Example: size 32 prints bytes 0–15 here and 16–31 as the last row. Size 17 prints 0–15 here
    // and then one byte. Size 0 skips the loop and prints one empty row.
    for (; i < size - row_bytes; i += row_bytes)
        dump_row(f, i, bytes.subspan(i, row_bytes), with_offsets, with_text);
    dump_row(f, i, bytes.subspan(i), with_offsets, with_text);
    std::fflush(f);
}

// Always writes to standard error with offsets and text. The debug-level check belongs to callers
// such as trace_bytes.
extern "C" void kro_debug_dump(const void *data, int size) { kro_dump(stderr, data, size, 1, 1); }
