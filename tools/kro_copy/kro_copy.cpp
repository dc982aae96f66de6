// kro_copy: copies the tape in one drive onto the tape in another, block for
// block and file mark for file mark, from wherever the input tape stands (or
// from its beginning with -r) until the input's recorded data ends. The
// output is rewound first. On a terminal, a progress line on standard error
// shows how far the copy has come.
//
// The outcome is for scripts: exit status 0, with "copy complete" as the
// last line, only when the input's data ended at blank tape (its end of
// data) after something was copied and every block and file mark was
// written, including the double file mark that ends the output's data.
// Every other ending has a last line of its own and status 1. An input that
// gives no data leaves the output untouched; any other ending after writing
// leaves the output ended by a double file mark after the last whole file
// written, so that what stands on it reads as whole files.
#include <kro.h>

#include "progress/progress_line.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

// The buffer holds the largest block either drive accepts, as READ BLOCK
// LIMITS reports it, and never less than 64 KiB. A drive that does not
// answer, or a tape written on another drive, can still hold a longer
// block: the buffer then grows to the largest block READ BLOCK LIMITS can
// report at all, and the block is read again.
constexpr int kLeastTransfer = 64 * 1024;
constexpr int kMostTransfer = 16 * 1024 * 1024;

// clang-format off
constexpr const char *kUsage         = "Usage: kro_copy [-r] -i <input device> -o <output device>\n";
constexpr const char *kHelp          =
    "Copies the tape in one drive onto the tape in another, block for block and\n"
    "file mark for file mark, from where the input tape stands to the end of its\n"
    "data. The output tape is rewound first.\n"
    "  -i <input device>   the drive to read from, for example /dev/nst0\n"
    "  -o <output device>  the drive to write to\n"
    "  -r, --rewind        rewind the input tape too, and copy it from its beginning\n"
    "  -h, --help          show this help and exit\n"
    "The exit status is 0 when the copy is complete (the last line says \"copy\n"
    "complete\"), 1 otherwise (the last line says why).\n";
constexpr const char *kNoInput       = "must specify an input device with -i\n";
constexpr const char *kNoOutput      = "must specify an output device with -o\n";
constexpr const char *kFileBlocks    = "file %d had %d blocks\n";
constexpr const char *kLibraryError  = "%s \n";
constexpr const char *kComplete      = "copy complete\n";
constexpr const char *kNoData        = "kro_copy: the input gives no data where it stands (blank "
                                       "tape or end of data); nothing was written\n";
constexpr const char *kProtected     = "kro_copy: the output tape is write-protected; nothing "
                                       "was written\n";
constexpr const char *kNoBuffer      = "kro_copy: no memory for the transfer buffer; nothing "
                                       "was written\n";
constexpr const char *kIncomplete    = "kro_copy: %s; the copy is incomplete: %s\n";
// What went wrong, for kIncomplete.
constexpr const char *kReadFailed    = "block %d of file %d could not be read";
constexpr const char *kTooLarge      = "block %d of file %d is larger than %d bytes and cannot be "
                                       "copied whole";
constexpr const char *kOutputFull    = "the output tape is full: %s met its early-warning point";
constexpr const char *kNotWritten    = "%s could not be written";
constexpr const char *kEndNotWritten = "the double file mark that ends the output's data could "
                                       "not be written";
constexpr const char *kNotClosed     = "the output drive could not be closed";
// What was being written, for kOutputFull and kNotWritten.
constexpr const char *kBlockOfFile   = "block %d of file %d";
constexpr const char *kMarkAfterFile = "the file mark after file %d";
// What the output holds, for kIncomplete.
constexpr const char *kNothing       = "nothing was written";
constexpr const char *kEnded         = "the output holds %s, ended by a double file mark";
constexpr const char *kNotEnded      = "the output holds %s, but its data could not be ended "
                                       "with a double file mark";
// clang-format on

struct Drives {
    kro_descriptor in = nullptr;
    kro_descriptor out = nullptr;
};

// The copy's one buffer, page-aligned for the drivers' direct transfers.
// It is allocated when the copy starts and when a block needs more room,
// never per block.
class Transfer {
  public:
    unsigned char *data() const { return data_.get(); }
    int size() const { return size_; }
    // Room for blocks of `size` bytes; false when it cannot be had (the
    // buffer is then as it was).
    bool hold(int size) {
        // aligned_alloc takes whole pages only: a limit of 16 MiB - 1
        // bytes gets the page it ends in.
        constexpr std::size_t kPage = 4096;
        const std::size_t bytes = (static_cast<std::size_t>(size) + kPage - 1) / kPage * kPage;
        void *p = std::aligned_alloc(kPage, bytes);
        if (p == nullptr)
            return false;
        data_.reset(static_cast<unsigned char *>(p));
        size_ = size;
        return true;
    }

  private:
    struct Free {
        void operator()(unsigned char *p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> data_;
    int size_ = 0;
};

// The largest block drive d accepts, 0 when it does not say.
int largest_block(kro_descriptor d) {
    long smallest = 0;
    long largest = 0;
    if (kro_get_block_limits(d, &smallest, &largest) != 0)
        return 0;
    return static_cast<int>(std::min<long>(largest, kMostTransfer));
}

// The buffer for blocks up to the largest either drive accepts.
bool prepare_transfer(const Drives &drives, Transfer &transfer) {
    const int size = std::max({kLeastTransfer, largest_block(drives.in), largest_block(drives.out)});
    return transfer.hold(size);
}

// How far the copy has come. A file is whole on the output once the file
// mark after it is written; the files before `file` are whole.
struct Tally {
    int file = 1;   // the input's file being copied, counted from 1
    int blocks = 0; // blocks of that file written to the output
    enum class Last { Nothing, Block, FileMark, DoubleFileMark } last = Last::Nothing;

    int whole_files() const { return file - 1; }
    bool wrote_anything() const { return last != Last::Nothing; }
};

// Why the copy stopped.
enum class Ending {
    Complete,        // the input's data ended at blank tape after something was copied
    NoData,          // the input's first read met blank tape: nothing to copy
    ReadFailed,      // a read of the input failed otherwise
    BlockTooLarge,   // a block of the input is larger than the transfer buffer
    OutputProtected, // the output tape is write-protected
    OutputFull,      // a write met the output's early-warning point
    WriteFailed,     // a block or file mark could not be written otherwise
};

// What a failed write on the output was writing.
struct FailedWrite {
    bool file_mark = false;
};

// Only blank tape (end of the recorded data) is the expected end of a copy.
bool normal_end(int code) { return code == KRO_EBLANK; }

// A read that failed because the block on tape is longer than the buffer:
// the tape driver answers ENOMEM (and passes the block), a pass-through
// read reports the overlength as a range error.
bool block_too_large(int code) { return code == KRO_ENOMEM || code == KRO_ERANGE; }

Ending read_failure(const Tally &tally, int code) {
    if (normal_end(code))
        return tally.wrote_anything() ? Ending::Complete : Ending::NoData;
    return block_too_large(code) ? Ending::BlockTooLarge : Ending::ReadFailed;
}

Ending write_failure(const Tally &tally, int code) {
    if (code == KRO_EROFS && !tally.wrote_anything())
        return Ending::OutputProtected;
    if (code == KRO_ENOSPC)
        return Ending::OutputFull;
    return Ending::WriteFailed;
}

// Reads the next block or file mark of the input. A block longer than the
// buffer has been passed when the read reports it: the input goes back
// over it and reads it again into a buffer of the largest size.
int read_block(kro_descriptor in, Transfer &transfer) {
    const int got = kro_read(in, transfer.data(), transfer.size());
    if (got >= 0 || !block_too_large(kro_errno) || transfer.size() >= kMostTransfer)
        return got;
    const int code = kro_errno;
    if (kro_skip_rec(in, -1) < 0 || !transfer.hold(kMostTransfer)) {
        kro_errno = code;
        return -1;
    }
    return kro_read(in, transfer.data(), transfer.size());
}

// Reads the input and writes the output until a read or a write fails;
// `failed` tells what the failing write was writing.
Ending copy_tape(Drives &drives, Transfer &transfer, Tally &tally, FailedWrite &failed) {
    kro::progress::ProgressLine progress("copying", kro::progress::ProgressLine::on_terminal());
    kro::progress::Figures copied;
    for (;;) {
        const int got = read_block(drives.in, transfer);
        if (got < 0) {
            const int code = kro_errno;
            if (tally.blocks != 0 && normal_end(code))
                std::fprintf(stderr, kFileBlocks, tally.file, tally.blocks);
            return read_failure(tally, code);
        }
        if (got > 0) {
            if (kro_write(drives.out, transfer.data(), got) != got)
                return write_failure(tally, kro_errno);
            ++tally.blocks;
            tally.last = Tally::Last::Block;
        } else {
            failed.file_mark = true;
            if (kro_writefm(drives.out) != 0)
                return write_failure(tally, kro_errno);
            failed.file_mark = false;
            std::fprintf(stderr, kFileBlocks, tally.file, tally.blocks);
            ++tally.file;
            tally.blocks = 0;
            tally.last = tally.last == Tally::Last::FileMark ? Tally::Last::DoubleFileMark
                                                             : Tally::Last::FileMark;
        }
        copied.file = tally.file;
        copied.blocks += got > 0 ? 1 : 0;
        copied.bytes += static_cast<unsigned>(got);
        progress.update(copied);
    }
}

// After a complete copy: the output's data ends in a double file mark, also
// when the input's last file ended at blank tape without one.
bool end_output_data(kro_descriptor out, const Tally &tally) {
    switch (tally.last) {
    case Tally::Last::Block:
        return kro_write2fm(out) == 0;
    case Tally::Last::FileMark:
        return kro_writefm(out) == 0;
    default:
        return true;
    }
}

// After a copy that stopped early: a double file mark in place of the file
// mark that ended the last whole file (at the beginning of the tape when
// there is none), so that the blocks of a file cut short are gone and the
// output's data ends after the files it holds whole. The head stands after
// that file mark, or after blocks of the next file: one file mark back is
// just before it.
bool end_after_last_whole_file(kro_descriptor out, const Tally &tally) {
    kro_clear_unrecovered(out);
    const int placed = tally.whole_files() == 0 ? kro_rewind(out) : kro_skip_fm(out, -1);
    return placed >= 0 && kro_write2fm(out) == 0;
}

std::string files_held(const Tally &tally, bool ended) {
    const int whole = tally.whole_files();
    const std::string files = whole == 0   ? "no whole file"
                              : whole == 1 ? "1 whole file"
                                           : std::to_string(whole) + " whole files";
    char text[256];
    std::snprintf(text, sizeof text, ended ? kEnded : kNotEnded, files.c_str());
    return text;
}

std::string what_was_written(const Tally &tally, const FailedWrite &failed) {
    char text[128];
    if (failed.file_mark)
        std::snprintf(text, sizeof text, kMarkAfterFile, tally.file);
    else
        std::snprintf(text, sizeof text, kBlockOfFile, tally.blocks + 1, tally.file);
    return text;
}

std::string what_went_wrong(Ending ending, const Tally &tally, const FailedWrite &failed,
                            int buffer_size) {
    char text[256];
    switch (ending) {
    case Ending::ReadFailed:
        std::snprintf(text, sizeof text, kReadFailed, tally.blocks + 1, tally.file);
        break;
    case Ending::BlockTooLarge:
        std::snprintf(text, sizeof text, kTooLarge, tally.blocks + 1, tally.file, buffer_size);
        break;
    case Ending::OutputFull:
        std::snprintf(text, sizeof text, kOutputFull, what_was_written(tally, failed).c_str());
        break;
    default:
        std::snprintf(text, sizeof text, kNotWritten, what_was_written(tally, failed).c_str());
        break;
    }
    return text;
}

void print_library_error() { std::fprintf(stderr, kLibraryError, kro_get_error(&kro_errno)); }

// The one way out once the drives are involved: ends the output's data as
// the ending requires, closes the drives (input first, so that the output's
// closing is the last thing done), prints the last line and gives the exit
// status. Before the last line stands the library's message of whatever
// failed.
int finish(Drives &drives, const Tally &tally, Ending ending, const FailedWrite &failed,
           int buffer_size = 0) {
    if (ending != Ending::Complete && ending != Ending::NoData)
        print_library_error();
    std::string problem; // what keeps a copy from being complete
    std::string held;    // what the output holds then
    if (ending == Ending::Complete) {
        if (!end_output_data(drives.out, tally)) {
            print_library_error();
            problem = kEndNotWritten;
        }
    } else if (ending != Ending::NoData && ending != Ending::OutputProtected) {
        problem = what_went_wrong(ending, tally, failed, buffer_size);
        if (!tally.wrote_anything()) {
            held = kNothing;
        } else {
            const bool ended = end_after_last_whole_file(drives.out, tally);
            if (!ended)
                print_library_error();
            held = files_held(tally, ended);
        }
    }
    if (drives.in)
        kro_close(drives.in);
    if (drives.out && kro_close(drives.out) != 0 && problem.empty() &&
        ending == Ending::Complete) {
        print_library_error();
        problem = kNotClosed;
    }

    if (ending == Ending::NoData) {
        std::fputs(kNoData, stderr);
        return 1;
    }
    if (ending == Ending::OutputProtected) {
        std::fputs(kProtected, stderr);
        return 1;
    }
    if (problem.empty()) {
        std::fputs(kComplete, stderr);
        return 0;
    }
    if (held.empty())
        held = files_held(tally, false);
    std::fprintf(stderr, kIncomplete, problem.c_str(), held.c_str());
    return 1;
}

// A drive that could not be opened or prepared: the library's message, both
// drives closed as far as they were opened.
int setup_failed(Drives &drives, bool library_failed = true) {
    if (library_failed)
        print_library_error();
    if (drives.in)
        kro_close(drives.in);
    if (drives.out)
        kro_close(drives.out);
    return 1;
}

struct Options {
    std::optional<std::string> input;
    std::optional<std::string> output;
    bool rewind_input = false;
    bool help = false;
};

// clang-format off
constexpr option kLongOptions[] = {
    {"help",   no_argument, nullptr, 'h'},
    {"rewind", no_argument, nullptr, 'r'},
    {nullptr,  0,           nullptr, 0},
};
// clang-format on

// Returns nothing when the scanner refused the command line.
std::optional<Options> parse_options(int argc, char **argv) {
    Options options;
    int c;
    while ((c = getopt_long(argc, argv, "o:i:rh", kLongOptions, nullptr)) != -1) {
        switch (c) {
        case 'i':
            options.input = optarg;
            break;
        case 'o':
            options.output = optarg;
            break;
        case 'r':
            options.rewind_input = true;
            break;
        case 'h':
            options.help = true;
            return options;
        default:
            return std::nullopt;
        }
    }
    return options;
}

} // namespace

int main(int argc, char **argv) {
    const std::optional<Options> options = parse_options(argc, argv);
    if (!options) {
        std::fputs(kUsage, stdout);
        return 1;
    }
    if (options->help) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (!options->input) {
        std::fputs(kNoInput, stderr);
        return 1;
    }
    if (!options->output) {
        std::fputs(kNoOutput, stderr);
        return 1;
    }

    Drives drives;
    Tally tally;
    FailedWrite failed;
    drives.in = kro_open(options->input->c_str(), 1);
    if (!drives.in)
        return setup_failed(drives);
    drives.out = kro_open(options->output->c_str(), 0);
    if (!drives.out)
        return setup_failed(drives);
    if (options->rewind_input && kro_rewind(drives.in) == -1)
        return setup_failed(drives);
    if (kro_rewind(drives.out) == -1) {
        if (kro_errno == KRO_EROFS)
            return finish(drives, tally, Ending::OutputProtected, failed);
        return setup_failed(drives);
    }
    Transfer transfer;
    if (!prepare_transfer(drives, transfer)) {
        std::fputs(kNoBuffer, stderr);
        return setup_failed(drives, false);
    }
    const Ending ending = copy_tape(drives, transfer, tally, failed);
    return finish(drives, tally, ending, failed, transfer.size());
}
