// kro_copy: copies the tape in one drive onto the tape in another, block for
// block and file mark for file mark, from wherever the input tape stands
// until a read of the input fails (normally at blank tape after the last
// file mark). The output is rewound first; closing it lets the library end
// the recorded data with its double file mark. On a terminal, a progress
// line on standard error shows how far the copy has come.
#include <kro.h>

#include "progress/progress_line.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr int kTransferSize = 65536;

// clang-format off
constexpr const char *kUsage         = "Usage: copy -i <input device> -o <output device> \n";
constexpr const char *kHelp          =
    "Copies the tape in one drive onto the tape in another, block for block and\n"
    "file mark for file mark, from where the input tape stands to the end of its\n"
    "data. The output tape is rewound first.\n"
    "  -i <input device>   the drive to read from, for example /dev/nst0\n"
    "  -o <output device>  the drive to write to\n"
    "  -h, --help          show this help and exit\n";
constexpr const char *kNoInput       = "must specify an input device with -i\n";
constexpr const char *kNoOutput      = "must specify an output device with -o\n";
constexpr const char *kFileBlocks    = "file %d had %d blocks\n";
constexpr const char *kComplete      = "copy complete\n";
constexpr const char *kLibraryError  = "%s \n";
constexpr const char *kBlockTooLarge = "copy: block %d of file %d is larger than %d bytes and "
                                       "cannot be copied whole; the copy is incomplete\n";
constexpr const char *kBlockNotWritten = "copy: block %d of file %d could not be written; the copy "
                                         "is incomplete: it holds %d whole files and %d blocks of "
                                         "file %d\n";
constexpr const char *kMarkNotWritten  = "copy: the file mark after file %d could not be written; "
                                         "the copy is incomplete: it holds %d whole files and the "
                                         "%d blocks of file %d\n";
// clang-format on

// One buffer for the whole run: the copy never allocates per block.
alignas(4096) unsigned char transfer[kTransferSize];

struct Drives {
    kro_descriptor in = nullptr;
    kro_descriptor out = nullptr;
};

// The one way out once the drives are involved: report the library's last
// message, close whatever was opened (input first, so the output's closing
// file marks are the last thing done), exit with status 1.
[[noreturn]] void error_exit(Drives &drives) {
    std::fprintf(stderr, kLibraryError, kro_get_error(&kro_errno));
    if (drives.in)
        kro_close(drives.in);
    if (drives.out)
        kro_close(drives.out);
    std::exit(1);
}

// A read that failed because the block on tape is longer than the buffer:
// the tape driver answers ENOMEM (and passes the block), a pass-through
// read reports the overlength as a range error. Copying on would drop the
// block, or cut it, without a word.
bool block_too_large(int code) { return code == KRO_ENOMEM || code == KRO_ERANGE; }

// Only blank tape (end of the recorded data) is the expected end of a copy;
// any other read failure leaves it unfinished and must not be announced as
// complete, since the exit status does not tell the two apart.
bool normal_end(int code) { return code == KRO_EBLANK; }

struct Options {
    std::optional<std::string> input;
    std::optional<std::string> output;
    bool help = false;
};

// clang-format off
constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0,          nullptr, 0},
};
// clang-format on

// Returns nothing when the scanner refused the command line.
std::optional<Options> parse_options(int argc, char **argv) {
    Options options;
    int c;
    while ((c = getopt_long(argc, argv, "o:i:h", kLongOptions, nullptr)) != -1) {
        switch (c) {
        case 'i':
            options.input = optarg;
            break;
        case 'o':
            options.output = optarg;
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
    drives.in = kro_open(options->input->c_str(), 1);
    if (!drives.in)
        error_exit(drives);
    drives.out = kro_open(options->output->c_str(), 0);
    if (!drives.out)
        error_exit(drives);
    if (kro_rewind(drives.out) == -1)
        error_exit(drives);

    int file = 1;
    int blocks = 0;
    kro::progress::ProgressLine progress("copying", kro::progress::ProgressLine::on_terminal());
    kro::progress::Figures copied;
    for (;;) {
        const int got = kro_read(drives.in, transfer, kTransferSize);
        if (got < 0) {
            if (block_too_large(kro_errno)) {
                std::fprintf(stderr, kBlockTooLarge, blocks + 1, file, kTransferSize);
                error_exit(drives);
            }
            if (blocks != 0)
                std::fprintf(stderr, kFileBlocks, file, blocks);
            if (normal_end(kro_errno))
                std::fputs(kComplete, stderr);
            error_exit(drives);
        }
        // The output running out (or failing) leaves the input going on
        // beyond what was copied: the copy holds the files and blocks
        // counted so far.
        if (got > 0) {
            if (kro_write(drives.out, transfer, got) != got) {
                std::fprintf(stderr, kBlockNotWritten, blocks + 1, file, file - 1, blocks, file);
                error_exit(drives);
            }
            ++blocks;
        } else {
            const int put = kro_writefm(drives.out);
            std::fprintf(stderr, kFileBlocks, file, blocks);
            if (put != 0) {
                std::fprintf(stderr, kMarkNotWritten, file, file - 1, blocks, file);
                error_exit(drives);
            }
            ++file;
            blocks = 0;
        }
        copied.file = file;
        copied.blocks += got > 0 ? 1 : 0;
        copied.bytes += static_cast<unsigned>(got);
        progress.update(copied);
    }
}
