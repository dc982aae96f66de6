// Filling and checking test blocks, and writing and reading the dump text.
#include "test_blocks.h"

#include "interp.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Stores the value's bits most significant byte first, so 258 becomes 00 00 01 02 and -1 becomes
// ff ff ff ff; get_be32 reads them back in the same order.
void put_be32(unsigned char *p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<unsigned char>(u >> 24);
    p[1] = static_cast<unsigned char>(u >> 16);
    p[2] = static_cast<unsigned char>(u >> 8);
    p[3] = static_cast<unsigned char>(u);
}

// Each byte is widened to unsigned before shifting, so a high first byte cannot shift into a
// signed int's sign bit; 00 00 01 00 gives 256.
int32_t get_be32(const unsigned char *p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 |
                                static_cast<uint32_t>(p[1]) << 16 |
                                static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]));
}

// The sum wraps modulo 256 through the unsigned char cast: file 2, block 3, k 300 gives 305,
// stored as 49.
unsigned char pattern_byte(int fileno, int blockno, int k) {
    return static_cast<unsigned char>(static_cast<unsigned>(fileno) +
                                      static_cast<unsigned>(blockno) + static_cast<unsigned>(k));
}

// Skips the rest of the current line. A dump made with offsets puts
// "0000: " before each line's bytes, so a colon before the character
// column (which follows a tab) shows that the bytes just read were partly
// the offset.
bool rest_of_line_shows_offsets(FILE *in) {
    // A tab marks where the character column starts; after it a colon is only printed data and no
    // longer counts.
    bool colon = false;
    bool column = false;
    // Consumes the newline too, so the next fscanf starts on the following line; at EOF it simply
    // stops.
    for (int c = std::getc(in); c != '\n' && c != EOF; c = std::getc(in)) {
        column = column || c == '\t';
        colon = colon || (c == ':' && !column);
    }
    return colon;
}

} // namespace

// The pending code and message are saved before the query and put back after it, so whatever the
// query leaves in kro_errno and kro_eprint_buf is replaced.
int kro_t_largest_block() {
    int code = KRO_SUCCESS;
    const std::string message = kro_get_error(&code);
    const int largest = kro_get_max_blocksize(kro_t_fd);
    kro_errno = code;
    std::snprintf(kro_eprint_buf, KRO_EPRINT_BUF_SIZE, "%s", message.c_str());
    // A drive that reports 0 or a negative size falls back to the default limit.
    return largest > 0 ? largest : KRO_T_DATA_DEFAULT;
}

// One static buffer serves every caller and only grows, so a call that grows it invalidates spans
// handed out earlier; a span for 0 bytes still has a usable data pointer.
std::span<unsigned char> kro_t_data(int size) {
    static std::vector<unsigned char> buffer;
    const auto n = static_cast<std::size_t>(size > 0 ? size : 0);
    // Never empty: a buffer for no bytes is still a buffer.
    if (buffer.size() < std::max<std::size_t>(n, 1))
        buffer.resize(std::max<std::size_t>(n, 1));
    return {buffer.data(), n};
}

// The zeroing matters for short blocks: with n = 6 only the length field is written, bytes 4 and 5
// stay zero, and the pattern loop does not run.
void kro_t_block_fill(std::span<unsigned char> block, int fileno, int blockno) {
    using namespace kro_t;
    const int n = static_cast<int>(block.size());
    std::memset(block.data(), 0, block.size());
    if (n >= BLOCK_LENGTH_OFFSET + 4)
        put_be32(&block[BLOCK_LENGTH_OFFSET], n);
    if (n >= BLOCK_FILE_OFFSET + 4)
        put_be32(&block[BLOCK_FILE_OFFSET], fileno);
    if (n >= BLOCK_NUMBER_OFFSET + 4)
        put_be32(&block[BLOCK_NUMBER_OFFSET], blockno);
    for (int i = BLOCK_PATTERN_OFFSET; i < n; ++i)
        block[i] = pattern_byte(fileno, blockno, i - BLOCK_PATTERN_OFFSET);
}

// Header fields are checked before any pattern byte. A header mismatch returns 1 at once, so a
// misplaced block gives at most three lines instead of one per differing byte.
int kro_t_block_verify(const unsigned char *buf, int n, int fileno, int blockno) {
    using namespace kro_t;
    // The longword number printed is the field's offset divided by four: 0 length, 1 file, 2
    // block.
    const char *longword = "File %d, block %d: Verify error longword %d: Expected %x, got %x\n";
    bool header_bad = false;
    if (n >= BLOCK_LENGTH_OFFSET + 4) {
        int32_t stored = get_be32(buf + BLOCK_LENGTH_OFFSET);
        if (stored != n) {
            std::fprintf(stderr, longword, fileno, blockno, 0, n, stored);
            header_bad = true;
        }
    }
    if (n >= BLOCK_FILE_OFFSET + 4) {
        int32_t stored = get_be32(buf + BLOCK_FILE_OFFSET);
        if (stored != fileno) {
            std::fprintf(stderr, longword, fileno, blockno, 1, fileno, stored);
            header_bad = true;
        }
    }
    if (n >= BLOCK_NUMBER_OFFSET + 4) {
        int32_t stored = get_be32(buf + BLOCK_NUMBER_OFFSET);
        if (stored != blockno) {
            std::fprintf(stderr, longword, fileno, blockno, 2, blockno, stored);
            header_bad = true;
        }
    }
    if (header_bad)
        return 1;

    int bad = 0;
    // The byte number reported is the offset in the block, not k; the first pattern byte is
    // reported as byte 12.
    for (int i = BLOCK_PATTERN_OFFSET; i < n; ++i) {
        unsigned char want = pattern_byte(fileno, blockno, i - BLOCK_PATTERN_OFFSET);
        if (buf[i] != want) {
            std::fprintf(stderr, "File %d, block %d: Verify error byte %d: Expected %x, got %x\n",
                         fileno, blockno, i, want, buf[i]);
            bad = 1;
        }
    }
    return bad;
}

// The header line must keep the form that kro_t_block_undump scans for.
void kro_t_block_dump(FILE *out, int blockno, const unsigned char *buf, int size, int offsets,
                      int chars) {
    std::fprintf(out, "\n\nbuffer %d (%d bytes):\n", blockno, size);
    kro_dump(out, buf, size, offsets, chars);
}

namespace {

// A header number of a dump, read as text so that no value can wrap: a
// decimal that fits an int, or false.
bool header_number(const char *text, int &value) {
    char *end = nullptr;
    errno = 0;
    // errno is cleared first so that ERANGE can only come from this call; the range test also
    // covers a long wider than int. A leading "+" is accepted.
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

// End of input: the dump's end, unless reading failed (a directory, a
// device error), which must not pass for an empty dump.
int end_of_input(FILE *in) {
    // EOF without a stream error is the normal end of the dump.
    if (!std::ferror(in))
        return kro_t::UNDUMP_END;
    std::fprintf(stderr, "kro_undump: cannot read the dump: %s\n", std::strerror(errno));
    return kro_t::UNDUMP_BAD;
}

int offsets_refused(int number) {
    std::fprintf(stderr,
                 "kro_undump: buffer %d was dumped with offsets (kro_dump -offsets), which "
                 "cannot be restored\n",
                 number);
    return kro_t::UNDUMP_BAD;
}

int cut_short(int number, int read, int size) {
    std::fprintf(stderr, "kro_undump: buffer %d ends after %d of its %d bytes\n", number, read,
                 size);
    return kro_t::UNDUMP_BAD;
}

} // namespace

int kro_t_block_undump(FILE *in, std::span<unsigned char> &block, KroTBlockLimit &limit) {
    using namespace kro_t;
    // Text that is not a header, such as the leading "kro_open" line or blank lines, is skipped
    // one character at a time. A 'b' or 'e' that does not continue as expected resumes the scan
    // after whatever fscanf consumed.
    for (;;) {
        errno = 0;
        int c = std::getc(in);
        if (c == EOF)
            return end_of_input(in);
        if (c == 'b') {
            char number_text[32];
            char size_text[32];
            // Signs and digits are taken as text, so an oversized number reaches header_number
            // instead of wrapping inside fscanf.
            if (std::fscanf(in, "uffer %31[-+0-9] (%31[-+0-9] bytes):", number_text, size_text) !=
                2)
                continue;
            int number = 0;
            int size = 0;
            if (!header_number(number_text, number) || !header_number(size_text, size)) {
                std::fprintf(stderr,
                             "kro_undump: buffer %s of %s bytes cannot be restored: the size "
                             "must be 1 to %d\n",
                             number_text, size_text, limit.largest());
                return UNDUMP_BAD;
            }
            // A file mark is the only empty record on tape, and no block is
            // larger than the drive takes.
            if (size < 1 || !limit.fits(size)) {
                std::fprintf(stderr,
                             "kro_undump: buffer %d of %d bytes cannot be restored: the size "
                             "must be 1 to %d\n",
                             number, size, limit.largest());
                return UNDUMP_BAD;
            }
            block = kro_t_data(size);
            unsigned char *buf = block.data();
            for (int i = 0; i < size; ++i) {
                unsigned int byte = 0;
                // The leading space skips newlines as well, so bytes are read across line ends.
                // Given "0000: 01", the offset is read as the bytes 00 and 00, and then the colon
                // stops the scan.
                if (std::fscanf(in, " %2x", &byte) != 1) {
                    const int next = std::getc(in);
                    // Any other character is pushed back before reporting a short block, so the
                    // scan for the next item can see it.
                    if (next != ':')
                        std::ungetc(next, in);
                    return next == ':' ? offsets_refused(number) : cut_short(number, i, size);
                }
                buf[i] = static_cast<unsigned char>(byte);
                // At every 16th byte and at the block's last byte, the rest of the line (the
                // character column) is discarded, and a colon found before its tab refuses the
                // block.
                if (((i + 1) % 16 == 0 || i + 1 == size) && rest_of_line_shows_offsets(in))
                    return offsets_refused(number);
            }
            return size;
        }
        // "end of file" gives a file mark and "end of tape" the end; any other word is skipped.
        if (c == 'e') {
            char word[16];
            if (std::fscanf(in, "nd of %15s", word) != 1)
                continue;
            if (std::strcmp(word, "file") == 0)
                return UNDUMP_FILEMARK;
            if (std::strcmp(word, "tape") == 0)
                return UNDUMP_END;
        }
    }
}

// Only the first 64 characters of a line are kept, which is enough to compare against the end
// line; a trailing carriage return is dropped first.
void kro_t_skip_dump(FILE *in) {
    std::string line;
    for (int c = std::getc(in);; c = std::getc(in)) {
        if (c != '\n' && c != EOF) {
            if (line.size() < 64)
                line.push_back(static_cast<char>(c));
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A block cut short may have taken the first letter of the end line
        // for a hexadecimal digit.
        if (line == "end of tape" || line == "nd of tape" || c == EOF)
            return;
        line.clear();
    }
}
