// The text of a random positioning exercise for kro_test: the shell script
// kro_random writes. The random values come from the caller, so that the
// arithmetic can be followed on chosen values.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kro_random {

// A fresh non-negative random value for each call.
using Random = std::function<long()>;

struct Options {
    // Blocks per file are (r + 1) mod block_modulus: 0 to block_modulus - 1.
    long block_modulus = 6000;
    // Test blocks are 10 to largest_block bytes (before the interpreter's
    // alignment). Above 32768 bytes the verifying reads say how much they
    // take; the drive must accept blocks that large.
    long largest_block = 32767;

    long block_delta() const { return largest_block - 9; }
    // What the verifying reads add to their command line.
    std::string verify_size() const {
        return largest_block > 32768 ? " -maxbytes " + std::to_string(largest_block) : "";
    }
};

inline constexpr int kFileModulus = 10; // files: (r + 1) mod 10, 0 to 9
inline constexpr int kJumps = 20;

inline constexpr const char *kSeparator =
    "# =============================================================\n";

// One jump's choice: a file and a block in it.
struct Jump {
    int file;
    int block;
};

// The tape the script writes and where it jumps; an empty list of jumps
// when no file holds a block.
struct Plan {
    std::vector<long> blocks; // per file
    std::vector<Jump> jumps;
};

// Chooses the files, their lengths and the jumps. A jump's file is chosen
// among all files; when that file holds no block, among those that do.
inline Plan make_plan(const Random &random, const Options &options) {
    Plan plan;
    const long files = (random() + 1) % kFileModulus;
    for (long i = 0; i < files; ++i)
        plan.blocks.push_back((random() + 1) % options.block_modulus);

    std::vector<int> with_blocks;
    for (std::size_t i = 0; i < plan.blocks.size(); ++i)
        if (plan.blocks[i] > 0)
            with_blocks.push_back(static_cast<int>(i));
    if (with_blocks.empty())
        return plan;
    for (int i = 0; i < kJumps; ++i) {
        const long r = random();
        int file = static_cast<int>(r % files);
        if (plan.blocks[static_cast<std::size_t>(file)] == 0)
            file = with_blocks[static_cast<std::size_t>(r) % with_blocks.size()];
        const int block = static_cast<int>(random() % plan.blocks[static_cast<std::size_t>(file)]);
        plan.jumps.push_back({file, block});
    }
    return plan;
}

// The lines that move from (file c, block b) to the chosen place and check
// it; c and b then stand after the block read there.
inline void write_jump(FILE *out, const Jump &jump, int &c, int &b,
                       const Options &options = {}) {
    const int f = jump.file;
    const int n = jump.block;
    if (f != c) {
        b = 0;
        if (f == 0) {
            std::fputs("kro_rewind\n", out);
        } else {
            // Backwards, one file mark further: to the end of the file
            // before f, whose file mark is then read.
            std::fprintf(out, "kro_skip_fm %d\n", f > c ? f - c : f - c - 1);
            if (f < c)
                std::fprintf(out, "kro_verify_tblock -nblock 1 -filemark%s\n",
                             options.verify_size().c_str());
        }
    }
    if (n != b)
        std::fprintf(out, "kro_skip_rec %d\n", n - b);
    std::fprintf(out, "kro_verify_position %d %d\n", f, n);
    std::fprintf(out, "kro_verify_tblock -nblock 1%s\n", options.verify_size().c_str());
    b = n + 1;
    c = f;
}

// The whole script; created_on is the creation time as asctime() gives it
// (with its own newline).
inline void write_script(FILE *out, const Plan &plan, const Options &options,
                         const char *created_on) {
    std::fputs("#!/bin/sh\n", out);
    std::fputs(kSeparator, out);
    std::fputs("# Randomly generated test script to test kro functionality\n", out);
    std::fprintf(out, "# File created on %s\n", created_on);
    std::fputs(kSeparator, out);
    std::fputs("# \n", out);
    std::fputs("# Get the tape device by looking in $1. If that's not set,\n", out);
    std::fputs("# try KRO_TAPE. If that's not set either, then exit.\n", out);
    std::fputs("export KRO_TAPE\n", out);
    std::fputs("KRO_TAPE=${1:-${KRO_TAPE:-\"\"}}\n", out);
    std::fputs("KRO_TAPE=${KRO_TAPE:?\"No device specified\"}\n", out);
    std::fputs(kSeparator, out);
    std::fputs(kSeparator, out);
    std::fputs("# Write the test data \n", out);
    std::fputs(kSeparator, out);
    std::fputs("kro_test << EOD\n", out);
    std::fputs("kro_open\n", out);
    std::fputs("kro_rewind\n", out);
    for (const long blocks : plan.blocks) {
        std::fprintf(out, "kro_write_tblock -nblock %ld -bsize 10 -delta %ld \n", blocks,
                     options.block_delta());
        std::fputs("kro_writefm\n", out);
    }
    std::fputs(kSeparator, out);
    std::fputs("# Pick some positions and skip there \n", out);
    std::fputs(kSeparator, out);
    std::fputs("kro_rewind\n", out);
    int c = 0;
    int b = 0;
    for (const Jump &jump : plan.jumps)
        write_jump(out, jump, c, b, options);
    std::fputs("kro_close\n", out);
    std::fputs("EOD\n", out);
}

} // namespace kro_random
