// Position and motion commands.
#include "handlers.h"
#include "simple_command.h"

// The position is printed only when the call succeeds and success was expected; kro_t_check_result
// still judges r against -status.
int kro_t_get_position(int argc, char **argv) {
    char *status = nullptr;
    const kro_t_argt table[] = {
        {"-status", KRO_T_ARGV_STRING, nullptr, &status},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!kro_t_prepare(&argc, argv, table, &status, &expected, &result))
        return result;
    int file = 0;
    int block = 0;
    int r = kro_get_position(kro_t_fd, &file, &block);
    if (r >= 0 && expected == KRO_SUCCESS)
        std::fprintf(stderr, "File no: %d block no: %d\n", file, block);
    return kro_t_check_result(r, expected);
}

int kro_t_verify_position(int argc, char **argv) {
    int fileno = -1;
    int blockno = -1;
    const kro_t_argt table[] = {
        {"<fileno>", KRO_T_ARGV_INT, nullptr, &fileno},
        {"<blockno>", KRO_T_ARGV_INT, nullptr, &blockno},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int result = 0;
    if (!kro_t_prepare_plain(&argc, argv, table, &result))
        return result;
    int file = 0;
    int block = 0;
    // A failure with a code other than KRO_SUCCESS returns the mismatch report; one without a code
    // falls through and compares whatever file and block hold.
    if (kro_get_position(kro_t_fd, &file, &block) < 0) {
        int code = KRO_SUCCESS;
        const char *message = kro_get_error(&code);
        if (code != KRO_SUCCESS)
            return kro_t_report_mismatch(code, KRO_SUCCESS, message);
    }
    // Mismatches are only printed: they are not counted as errors and the command still returns 0.
    if (file != fileno)
        std::fprintf(stderr, "Error: File number mismatch: Got %d, expected %d\n", file, fileno);
    if (block != blockno)
        std::fprintf(stderr, "Error: Block number mismatch: Got %d, expected %d\n", block, blockno);
    return 0;
}

// The record and file-mark skips take a count argument; the motions below take none.
int kro_t_skip_rec(int argc, char **argv) {
    return kro_t_async_count_command(argc, argv, "<nrecords>", kro_skip_rec);
}

int kro_t_skip_fm(int argc, char **argv) {
    return kro_t_async_count_command(argc, argv, "<nfilemarks>", kro_skip_fm);
}

// Skipping to a double file mark, rewinding, retensioning, erasing and unloading each go through
// kro_t_async_command with their library call.
int kro_t_skip_to_double_fm(int argc, char **argv) {
    return kro_t_async_command(argc, argv, kro_skip_to_double_fm);
}

int kro_t_rewind(int argc, char **argv) { return kro_t_async_command(argc, argv, kro_rewind); }

int kro_t_retension(int argc, char **argv) {
    return kro_t_async_command(argc, argv, kro_retension);
}

int kro_t_erase(int argc, char **argv) { return kro_t_async_command(argc, argv, kro_erase); }

int kro_t_unload(int argc, char **argv) { return kro_t_async_command(argc, argv, kro_unload); }
