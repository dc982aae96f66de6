// Test blocks and the dump text.
//
// A test block carries, most significant byte first, its length (offset 0),
// the file number (offset 4) and the block number (offset 8) at which it
// was written, each only when the block holds the field whole; from offset
// 12 on, byte 12 + k is (file + block + k) modulo 256.
//
// The dump text starts with the lines "kro_open" and "kro_undump", so a dump
// fed to kro_test as its script reopens the drive and restores the tape.
// Then, per data block, "\n\nbuffer N (SIZE bytes):\n" and the bytes as
// kro_dump prints them; per file mark "\nend of file\n"; after the second
// of two consecutive file marks also "\nend of tape\n".
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "interp.h"

namespace kro_t {

constexpr int BLOCK_LENGTH_OFFSET = 0;
constexpr int BLOCK_FILE_OFFSET = 4;
constexpr int BLOCK_NUMBER_OFFSET = 8;
constexpr int BLOCK_PATTERN_OFFSET = 12;

// Results of kro_t_block_undump besides a block's size (> 0).
constexpr int UNDUMP_FILEMARK = 0;
constexpr int UNDUMP_END = -1;
constexpr int UNDUMP_BAD = -2; // malformed block; a message has been written

} // namespace kro_t

// The largest block the open drive takes (kro_get_max_blocksize), or
// KRO_T_DATA_DEFAULT when it cannot say. The outcome of the command that
// asks stays as it was.
int kro_t_largest_block();

// The drive's limit for one command: asked for once, and only when a size
// above KRO_T_DATA_DEFAULT needs it.
class KroTBlockLimit {
  public:
    bool fits(int size) { return size <= KRO_T_DATA_DEFAULT || size <= largest(); }
    int largest() {
        if (largest_ == 0)
            largest_ = kro_t_largest_block();
        return largest_;
    }

  private:
    int largest_ = 0;
};

// The I/O commands' one data buffer with room for `size` bytes (none for
// size <= 0), grown at need; its bytes are whatever was left in it.
std::span<unsigned char> kro_t_data(int size);

void kro_t_block_fill(std::span<unsigned char> block, int fileno, int blockno);

// Checks n bytes read against the block expected at (fileno, blockno).
// Returns 0 when they match, 1 otherwise (each difference is reported).
int kro_t_block_verify(const unsigned char *buf, int n, int fileno, int blockno);

void kro_t_block_dump(FILE *out, int blockno, const unsigned char *buf, int size, int offsets,
                      int chars);

// Reads the next item of a dump; a block's bytes are left in `block`, a
// span of kro_t_data. Blocks beyond the drive's limit are refused.
int kro_t_block_undump(FILE *in, std::span<unsigned char> &block, KroTBlockLimit &limit);

// Reads the rest of a dump up to and including its "end of tape" line (or
// the end of input), for a restore that stopped early: the lines of a dump
// in a script must not be run as commands.
void kro_t_skip_dump(FILE *in);
