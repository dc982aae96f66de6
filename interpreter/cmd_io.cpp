// Data commands: file marks, test blocks, and dumping a tape to text and
// restoring it.
#include "command_stream.h"
#include "handlers.h"
#include "progress/progress_line.h"
#include "simple_command.h"
#include "test_blocks.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace {

// The delay before a transfer: 0, or a random number of seconds below delay.
int random_delay(int delay) { return delay != 0 ? std::rand() % delay : 0; }

// Only a positive count sleeps, so the default delay of 0 makes no call to sleep.
void pause_for(int seconds) {
    if (seconds > 0)
        ::sleep(static_cast<unsigned>(seconds));
}

// A test-block command of more than one block shows its progress when the
// interpreter is used interactively and standard error is a terminal.
bool show_progress(int nblocks) {
    return nblocks > 1 && kro_t_istty && kro::progress::ProgressLine::on_terminal();
}

} // namespace

// Both file-mark commands hand their arguments and the library call to kro_t_plain_command.
int kro_t_writefm(int argc, char **argv) { return kro_t_plain_command(argc, argv, kro_writefm); }

int kro_t_write2fm(int argc, char **argv) { return kro_t_plain_command(argc, argv, kro_write2fm); }

int kro_t_write_tblock(int argc, char **argv) {
    char *status = nullptr;
    int nblocks = 1;
    int bsize = KRO_T_DATA_DEFAULT;
    int delay = 0;
    int delta = 0;
    // Used only when -delta is given: it clears the low bits of each random size, so with the
    // default 3 those sizes become multiples of 4.
    int alignmask = 3;
    const kro_t_argt table[] = {
        {"-status", KRO_T_ARGV_STRING, nullptr, &status},
        {"-nblocks", KRO_T_ARGV_INT, nullptr, &nblocks},
        {"-bsize", KRO_T_ARGV_INT, nullptr, &bsize},
        {"-delay", KRO_T_ARGV_INT, nullptr, &delay},
        {"-delta", KRO_T_ARGV_INT, nullptr, &delta},
        {"-alignmask", KRO_T_ARGV_INT, nullptr, &alignmask},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!kro_t_prepare(&argc, argv, table, &status, &expected, &result))
        return result;

    // Seeding from the clock gives each run different sizes and delays; two runs within the same
    // second repeat them.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    KroTBlockLimit limit;
    kro::progress::ProgressLine progress("writing test blocks", show_progress(nblocks));
    kro::progress::Figures written_so_far{.of_blocks = nblocks};
    for (int i = 0; i < nblocks; ++i) {
        int size = bsize;
        // Example: bsize 1000, delta 10 and rand() % 10 giving 7 make 1007, and 1007 & ~3 gives
        // 1004; without -delta every block is exactly bsize, unmasked.
        if (delta != 0)
            // Added without sign, so that a size near the integer limit wraps
            // to a negative one (refused by the library) instead of overflowing.
            size = static_cast<int>(static_cast<unsigned>(std::rand() % delta) +
                                    static_cast<unsigned>(bsize)) &
                   ~alignmask;
        // The command stops with 1 at the first oversized block; blocks written before it stay on
        // the tape.
        if (!limit.fits(size)) {
            std::fprintf(stderr, "Data size %d too big. Max size = %d\n", size, limit.largest());
            return 1;
        }
        int wait = random_delay(delay);
        int file = 0;
        int block = 0;
        // The position is read before each write so that kro_t_block_fill gets the file and block
        // number the data will land at; the verify command reads the position the same way and
        // passes it to kro_t_block_verify.
        if (kro_get_position(kro_t_fd, &file, &block) < 0) {
            std::fprintf(stderr, "write test block could not get file position: \n%s\n",
                         kro_get_error(nullptr));
            kro_t_count_error();
            // A position failure is counted as an error rather than returned: the command still
            // ends with 0.
            return 0;
        }
        const std::span<unsigned char> data = kro_t_data(size);
        kro_t_block_fill(data, file, block);
        // The wait falls between filling the buffer and the write, so it delays the transfer
        // itself.
        pause_for(wait);
        int written = kro_write(kro_t_fd, data.data(), size);
        // A refused size (-1) fails with -1: never taken for the full size.
        if (written < 0 || written != size) {
            int code = KRO_SUCCESS;
            const char *message = kro_get_error(&code);
            // An expected failure code moves on to the next block, so with -status every block's
            // write is tried for that failure; such blocks add nothing to the progress figures.
            if (code != expected)
                return kro_t_report_mismatch(code, expected, message);
            continue;
        }
        // A write that succeeds while a failure was expected ends the command returning the block
        // size.
        if (expected != KRO_SUCCESS) {
            kro_t_report_unexpected_success(expected);
            return size;
        }
        written_so_far.file = file;
        written_so_far.blocks = i + 1;
        written_so_far.bytes += static_cast<unsigned>(size);
        progress.update(written_so_far);
    }
    return 0;
}

int kro_t_verify_tblock(int argc, char **argv) {
    char *status = nullptr;
    int nblocks = 1;
    int delay = 0;
    int oddbyte = 0;
    int filemark = 0;
    int maxbytes = KRO_T_DATA_DEFAULT;
    const kro_t_argt table[] = {
        {"-status", KRO_T_ARGV_STRING, nullptr, &status},
        {"-nblocks", KRO_T_ARGV_INT, nullptr, &nblocks},
        {"-delay", KRO_T_ARGV_INT, nullptr, &delay},
        {"-oddbyte", KRO_T_ARGV_CONSTANT, KRO_T_FLAG, &oddbyte},
        {"-filemark", KRO_T_ARGV_CONSTANT, KRO_T_FLAG, &filemark},
        {"-maxbytes", KRO_T_ARGV_INT, nullptr, &maxbytes},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!kro_t_prepare(&argc, argv, table, &status, &expected, &result))
        return result;

    // Example: -maxbytes 1000 with -oddbyte reads 999 bytes, and 1001 without it reads 1000; the
    // read size is even unless -oddbyte asks for odd.
    int readsize = maxbytes;
    bool odd = (readsize & 1) != 0;
    // Lowered without sign: the most negative value wraps to the largest
    // one, which is refused below, instead of overflowing.
    if (oddbyte != 0 ? !odd : odd)
        readsize = static_cast<int>(static_cast<unsigned>(readsize) - 1u);
    KroTBlockLimit limit;
    if (!limit.fits(readsize)) {
        std::fprintf(stderr, "maxbytes cannot be greater than %d\n", limit.largest());
        return 1;
    }
    const std::span<unsigned char> data = kro_t_data(readsize);

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    kro::progress::ProgressLine progress("verifying test blocks", show_progress(nblocks));
    kro::progress::Figures read_so_far{.of_blocks = nblocks};
    for (int j = 0; j < nblocks; ++j) {
        int wait = random_delay(delay);
        int file = 0;
        int block = 0;
        if (kro_get_position(kro_t_fd, &file, &block) < 0) {
            std::fprintf(stderr, "verify test block could not get file position: \n%s\n",
                         kro_get_error(nullptr));
            kro_t_count_error();
            return 0;
        }
        pause_for(wait);
        // Cleared before each read so that no byte of the previous block is left in the buffer.
        std::fill(data.begin(), data.end(), 0);
        int n = kro_read(kro_t_fd, data.data(), readsize);
        if (n < 0) {
            int code = KRO_SUCCESS;
            const char *message = kro_get_error(&code);
            if (code != expected)
                return kro_t_report_mismatch(code, expected, message);
            // A failed read that leaves the code at KRO_SUCCESS while success was expected is
            // reported as a failed verify of this block or file mark, but is not passed to
            // kro_t_count_error.
            if (code == KRO_SUCCESS) {
                if (filemark)
                    std::fputs("Verify of filemark failed\n", stderr);
                else
                    std::fprintf(stderr, "Verify of block %d file %d failed.\n", block, file);
            }
            continue;
        }
        if (expected != KRO_SUCCESS) {
            kro_t_report_unexpected_success(expected);
            return n;
        }
        // With -filemark each record must be a file mark (0 bytes); without it a 0-byte read is
        // counted as an error and numbered by j, its index within this command.
        if (filemark) {
            if (n > 0) {
                std::fputs("record is not a filemark\n", stderr);
                kro_t_count_error();
            }
        } else if (n == 0) {
            std::fprintf(stderr, "record %d is a filemark\n", j);
            kro_t_count_error();
        } else if (kro_t_block_verify(data.data(), n, file, block) != 0) {
            kro_t_count_error();
        }
        // Progress counts every record read, including those just counted as errors.
        read_so_far.file = file;
        read_so_far.blocks = j + 1;
        read_so_far.bytes += static_cast<unsigned>(n);
        progress.update(read_so_far);
    }
    return 0;
}

int kro_t_dump(int argc, char **argv) {
    char *status = nullptr;
    // -1 means no limit, a positive count is how many records (blocks or file marks) are read, and
    // 0 reads none; two file marks in a row end the dump either way.
    int nblocks = -1;
    char *filename = nullptr;
    int chars = 0;
    int offsets = 0;
    int filemarks = 0; // consecutive file marks read
    const kro_t_argt table[] = {
        {"-status", KRO_T_ARGV_STRING, nullptr, &status},
        {"-nblocks", KRO_T_ARGV_INT, nullptr, &nblocks},
        {"-filename", KRO_T_ARGV_STRING, nullptr, &filename},
        {"-chars", KRO_T_ARGV_CONSTANT, KRO_T_FLAG, &chars},
        {"-offsets", KRO_T_ARGV_CONSTANT, KRO_T_FLAG, &offsets},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!kro_t_prepare(&argc, argv, table, &status, &expected, &result))
        return result;

    // Output goes to standard output unless -filename names a file; a file that cannot be opened
    // ends the command with 1.
    CommandStream out(stdout);
    if (filename != nullptr && !out.open(filename, "w", kCouldNotOpenFile))
        return 1;
    // errno is cleared so that a later write failure is not reported with an older reason.
    errno = 0;
    // The dump starts with the commands that restore it, so feeding the file to the interpreter
    // runs kro_open and then kro_undump, which reads the lines that follow.
    std::fputs("kro_open\nkro_undump\n", out.get());

    // Every block the drive takes fits the buffer.
    const int largest = KroTBlockLimit().largest();
    const std::span<unsigned char> data = kro_t_data(largest);
    // Every piece is checked as soon as it is written, while errno still
    // holds the reason of a failure (the buffer dump flushes by itself).
    int blockno = 0;
    while (nblocks != 0 && !out.write_failed()) {
        if (nblocks > 0)
            --nblocks;
        // Blocks are numbered from 1 within each file; the reset after a file mark restarts the
        // numbering for the next file.
        ++blockno;
        int n = kro_read(kro_t_fd, data.data(), largest);
        if (n < 0) {
            // The dump file ends here whatever the code: a dump with a hole
            // in it would restore a different tape.
            out.close();
            // The command's result comes from kro_t_check_failure, given the expected code.
            return kro_t_check_failure(expected);
        }
        // A successful read while a failure was expected ends the dump returning the byte count.
        if (expected != KRO_SUCCESS) {
            kro_t_report_unexpected_success(expected);
            return n;
        }
        errno = 0;
        if (n > 0) {
            // Any data block breaks a run of file marks, so only two marks in a row count as the
            // end of the tape.
            filemarks = 0;
            kro_t_block_dump(out.get(), blockno, data.data(), n, offsets, chars);
            if (out.write_failed())
                break;
            continue;
        }
        ++filemarks;
        std::fputs("\nend of file\n", out.get());
        if (out.write_failed())
            break;
        // Example: block, block, mark, mark writes two blocks, "end of file", then "end of file"
        // and "end of tape", and stops.
        if (filemarks == 1) {
            blockno = 0;
        } else {
            std::fputs("\nend of tape\n", out.get());
            break;
        }
    }
    out.write_failed();
    // The command returns 0 only when finish returns true; otherwise finish is given the text for
    // the failure.
    return out.finish("kro_dump: could not write the dump") ? 0 : 1;
}

int kro_t_undump(int argc, char **argv) {
    char *status = nullptr;
    char *filename = nullptr;
    const kro_t_argt table[] = {
        {"-status", KRO_T_ARGV_STRING, nullptr, &status},
        {"-filename", KRO_T_ARGV_STRING, nullptr, &filename},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!kro_t_prepare(&argc, argv, table, &status, &expected, &result))
        return result;

    CommandStream in(stdin);
    // Blocks are read from standard input, the script's own input, unless -filename names a file.
    if (filename != nullptr && !in.open(filename, "r", kCouldNotOpenFile))
        return 1;

    // A restore that stops early says how far it got; from the script's own
    // input it also passes over the rest of the dump, whose lines would
    // otherwise run as commands.
    int blocks = 0;
    int filemarks = 0;
    auto stop = [&](bool report) {
        if (report)
            std::fprintf(
                stderr, "kro_undump: stopped after restoring %d blocks and %d file marks%s\n",
                blocks, filemarks, filename == nullptr ? "; the rest of the dump is skipped" : "");
        // Skipping is needed only on standard input; a dump file is simply closed.
        if (filename == nullptr)
            kro_t_skip_dump(in.get());
        in.close();
    };
    KroTBlockLimit limit;
    for (;;) {
        std::span<unsigned char> block;
        // kro_t_block_undump gives UNDUMP_END at the end of the dump, UNDUMP_BAD for unreadable
        // input and a positive byte count for a block left in block; any other value is written as
        // a file mark.
        int item = kro_t_block_undump(in.get(), block, limit);
        if (item == kro_t::UNDUMP_END)
            break;
        if (item == kro_t::UNDUMP_BAD) {
            kro_t_count_error();
            stop(true);
            return 1;
        }
        int r = item > 0 ? kro_write(kro_t_fd, block.data(), item) : kro_writefm(kro_t_fd);
        // A block is restored only when it was written whole.
        bool failed = item > 0 ? r != item : r < 0;
        if (failed) {
            int code = KRO_SUCCESS;
            kro_get_error(&code);
            // The result is taken before stop runs; stop prints its report only when the failure
            // code differs from the expected one, so an expected failure ends quietly but still
            // passes over or closes the rest of the input.
            const int result = kro_t_check_failure(expected);
            stop(code != expected);
            return result;
        }
        if (expected != KRO_SUCCESS) {
            kro_t_report_unexpected_success(expected);
            // The item that just succeeded is counted first so the report includes it; the command
            // then returns the write's result.
            ++(item > 0 ? blocks : filemarks);
            stop(true);
            return r;
        }
        ++(item > 0 ? blocks : filemarks);
    }
    return 0;
}
