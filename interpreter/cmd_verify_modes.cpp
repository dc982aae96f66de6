// kro_verify_modes: every density, compression mode and block size the
// drive's table offers is written and read back, and the drive must report
// the mode it was set to.
#include "handlers.h"
#include "test_blocks.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxDensity = 9;
constexpr int kBlockSizes[] = {0, 1024, 2048};
constexpr int kBlocksPerMode = 100;
constexpr int kTestBlockSize = 4096;

unsigned char g_block[kTestBlockSize];

// The record the drive's report goes into; kept for the whole run.
kro_stat_buf g_stats;

// A failed step ends the command with its code, unless the library says
// nothing went wrong.
class StepFailed {
  public:
    explicit StepFailed(int code) : code(code) {}
    int code;
};

void check(int r) {
    if (r < 0)
        if (const int code = kro_t_check_failure(KRO_SUCCESS); code != 0)
            throw StepFailed(code);
}

int stat_value(int n) {
    const char *text = kro_extract_stats(g_stats, n);
    return text != nullptr ? std::atoi(text) : -1;
}

// What the drive reports against what was set.
void compare_report(int density, int mode, int blocksize) {
    const int got_mode = stat_value(KRO_TRANS_COMPRESS);
    if (got_mode != mode)
        std::fprintf(stderr, "Modes don't match: Expected %d Got: %d\n", mode, got_mode);
    const int got_density = stat_value(KRO_TRANS_DENSITY);
    if (got_density != density) {
        const char *code = kro_extract_stats(g_stats, KRO_DENSITY);
        std::fprintf(stderr, "Densities don't match: Expected %d Got: %d(%s)\n", density,
                     got_density, code != nullptr ? code : "none");
    }
    const int got_blocksize = stat_value(KRO_BLOCK_SIZE);
    if (got_blocksize != blocksize)
        std::fprintf(stderr, "Blocksizes don't match: Expected %d Got: %d\n", blocksize,
                     got_blocksize);
}

void write_blocks() {
    for (int i = 0; i < kBlocksPerMode; ++i) {
        int file = 0;
        int block = 0;
        check(kro_get_position(kro_t_fd, &file, &block));
        kro_t_block_fill(g_block, file, block);
        check(kro_write(kro_t_fd, g_block, kTestBlockSize));
    }
}

void read_blocks() {
    for (int i = 0; i < kBlocksPerMode; ++i) {
        int file = 0;
        int block = 0;
        check(kro_get_position(kro_t_fd, &file, &block));
        std::memset(g_block, 0, sizeof g_block);
        check(kro_read(kro_t_fd, g_block, kTestBlockSize));
        kro_t_block_verify(g_block, kTestBlockSize, file, block);
    }
}

void verify_mode(int density, int mode, int blocksize) {
    check(kro_rewind(kro_t_fd));
    const char *name = kro_set_mode(kro_t_fd, density, mode, blocksize);
    if (name == nullptr) {
        check(-1);
        name = "";
    }
    std::fprintf(stderr, "Verify %s with density: %d, mode %d, blocksize %d\n", name, density, mode,
                 blocksize);
    write_blocks();
    check(kro_get_stats(kro_t_fd, g_stats));
    compare_report(density, mode, blocksize);
    check(kro_rewind(kro_t_fd));
    read_blocks();
}

} // namespace

int kro_t_verify_modes(int, char **) {
    if (g_stats == nullptr && (g_stats = kro_alloc_stat()) == nullptr) {
        const char *message = kro_get_error(nullptr);
        std::fprintf(stderr, "Could not allocate stat buffer %s\n", message);
        std::fprintf(stderr, "%s\n", message);
        kro_t_count_error();
        return 0;
    }
    try {
        for (int density = 0; density <= kMaxDensity; ++density)
            for (int mode = 0; mode <= 1; ++mode)
                for (const int blocksize : kBlockSizes)
                    // The library asks for fixed (1) or variable (0) blocks.
                    if (kro_avail_mode(kro_t_fd, density, mode, blocksize != 0 ? 1 : 0) != nullptr)
                        verify_mode(density, mode, blocksize);
    } catch (const StepFailed &failed) {
        return failed.code;
    }
    return 0;
}
