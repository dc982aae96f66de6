// The arithmetic of kro_random's scripts, on chosen random values.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../tools/kro_random/script_writer.h"
#include "stream_capture.h"

namespace {

using kro_random::Jump;
using kro_random::Options;
using kro_random::Plan;

// Hands out the given values in order.
kro_random::Random values(std::vector<long> v) {
    // The counter sits behind a shared pointer, so every copy of the returned callable advances
    // the same position; v.at throws once the values run out, failing any test that draws more
    // than it supplied.
    auto next = std::make_shared<std::size_t>(0);
    return [v, next] { return v.at((*next)++); };
}

using kro::testing::printed;

// The steps run in order from file 0, block 0, with c and b carrying the position from one
// write_jump call to the next, so each expected text depends on where the previous step left off.
TEST(RandomScript, JumpsFromPlaceToPlace) {
    // Three files of 100, 50 and 200 blocks.
    struct Step {
        Jump jump;
        std::string lines;
    };
    // Each verify reads one block, so a step leaves the tape one block past its target. Step two,
    // from (2,11) to (1,10), backs over two marks, checks it met a mark, then skips ten records.
    // Step three, to (1,11), finds the tape already there and only verifies. Step four, from block
    // 12 to (1,3), skips -9 records.
    const Step steps[] = {
        {{2, 10},
         "kro_skip_fm 2\nkro_skip_rec 10\nkro_verify_position 2 10\n"
         "kro_verify_tblock -nblock 1\n"},
        {{1, 10},
         "kro_skip_fm -2\nkro_verify_tblock -nblock 1 -filemark\nkro_skip_rec 10\n"
         "kro_verify_position 1 10\nkro_verify_tblock -nblock 1\n"},
        {{1, 11}, "kro_verify_position 1 11\nkro_verify_tblock -nblock 1\n"},
        {{1, 3}, "kro_skip_rec -9\nkro_verify_position 1 3\nkro_verify_tblock -nblock 1\n"},
        {{0, 7},
         "kro_rewind\nkro_skip_rec 7\nkro_verify_position 0 7\nkro_verify_tblock -nblock 1\n"},
        {{2, 0}, "kro_skip_fm 2\nkro_verify_position 2 0\nkro_verify_tblock -nblock 1\n"},
        {{0, 0}, "kro_rewind\nkro_verify_position 0 0\nkro_verify_tblock -nblock 1\n"},
    };
    int c = 0;
    int b = 0;
    for (const Step &s : steps) {
        EXPECT_EQ(printed([&](FILE *f) { kro_random::write_jump(f, s.jump, c, b); }), s.lines)
            << s.jump.file << " " << s.jump.block;
        EXPECT_EQ(c, s.jump.file);
        // The block is one past the target because the verifying read in the written script
        // consumes a block.
        EXPECT_EQ(b, s.jump.block + 1);
    }
}

// Random values, then zeros for the rest of the twenty jumps.
std::vector<long> padded(std::vector<long> v) {
    // The appended zeros let make_plan keep drawing after the chosen values are used up, instead
    // of at() throwing partway through the twenty jumps.
    v.resize(v.size() + 2 * kro_random::kJumps, 0);
    return v;
}

TEST(RandomScript, Choices) {
    struct Case {
        const char *what;
        std::vector<long> random;
        long block_modulus;
        std::vector<long> blocks;
        std::vector<Jump> first_jumps; // the rest go to file 0 (or the first with blocks), block 0
        std::size_t jumps;
    };
    const Case cases[] = {
        {"three files",
         padded({2, 99, 49, 199, 5, 10, 7, 60, 9, 1234}),
         6000,
         {100, 50, 200},
         {{2, 10}, {1, 10}, {0, 34}},
         20},
        // Modulo 40 the third file has no blocks: a jump to it goes to the
        // second file (5 mod 2 among the two with blocks).
        {"smaller files",
         padded({2, 99, 49, 199, 5, 10, 7, 60, 9, 1234}),
         40,
         {20, 10, 0},
         {{1, 0}, {1, 0}, {0, 14}},
         20},
        {"no files", {9}, 6000, {}, {}, 0},
        {"a file without blocks",
         padded({1, 5999, 4, 0, 3, 1, 12}),
         6000,
         {0, 5},
         {{1, 3}, {1, 2}, {1, 0}},
         20},
        {"no file with blocks", {1, 5999, 11999}, 6000, {0, 0}, {}, 0},
    };
    // Each case builds a default Options with only block_modulus changed. It checks the block
    // counts and the jump count, then the listed leading jumps exactly.
    for (const Case &c : cases) {
        Options options;
        options.block_modulus = c.block_modulus;
        const Plan plan = kro_random::make_plan(values(c.random), options);
        EXPECT_EQ(plan.blocks, c.blocks) << c.what;
        ASSERT_EQ(plan.jumps.size(), c.jumps) << c.what;
        for (std::size_t i = 0; i < c.first_jumps.size(); ++i) {
            EXPECT_EQ(plan.jumps[i].file, c.first_jumps[i].file) << c.what << " jump " << i;
            EXPECT_EQ(plan.jumps[i].block, c.first_jumps[i].block) << c.what << " jump " << i;
        }
        // Every jump must land on a block that exists in its file. Indexing blocks by j.file needs
        // each jump to name a listed file; the "no files" and "no file with blocks" cases make no
        // jumps, so this loop does not run for them.
        for (const Jump &j : plan.jumps)
            EXPECT_LT(j.block, plan.blocks[static_cast<std::size_t>(j.file)]) << c.what;
    }
}

// A one-jump plan over files of 3 and 0 blocks fixes the whole script text. The empty file still
// gets its own write line and file mark. The date string is passed in, so the header is fixed, and
// its trailing newline plus the blank line end the header block.
TEST(RandomScript, TheWholeScript) {
    Plan plan;
    plan.blocks = {3, 0};
    plan.jumps = {{0, 2}};
    const std::string separator =
        "# =============================================================\n";
    const std::string expected = "#!/bin/sh\n" + separator +
                                 "# Randomly generated test script to test kro functionality\n"
                                 "# File created on Sun Dec 13 10:00:00 2026\n\n" +
                                 separator +
                                 "# \n"
                                 "# Get the tape device by looking in $1. If that's not set,\n"
                                 "# try KRO_TAPE. If that's not set either, then exit.\n"
                                 "export KRO_TAPE\n"
                                 "KRO_TAPE=${1:-${KRO_TAPE:-\"\"}}\n"
                                 "KRO_TAPE=${KRO_TAPE:?\"No device specified\"}\n" +
                                 separator + separator + "# Write the test data \n" + separator +
                                 "kro_test << EOD\n"
                                 "kro_open\n"
                                 "kro_rewind\n"
                                 "kro_write_tblock -nblock 3 -bsize 10 -delta 32758 \n"
                                 "kro_writefm\n"
                                 "kro_write_tblock -nblock 0 -bsize 10 -delta 32758 \n"
                                 "kro_writefm\n" +
                                 separator + "# Pick some positions and skip there \n" + separator +
                                 "kro_rewind\n"
                                 "kro_skip_rec 2\n"
                                 "kro_verify_position 0 2\n"
                                 "kro_verify_tblock -nblock 1\n"
                                 "kro_close\n"
                                 "EOD\n";
    // The captured text is compared as one string, so any change in spacing, order or separators
    // fails the test.
    EXPECT_EQ(printed([&](FILE *f) {
                  kro_random::write_script(f, plan, Options{}, "Sun Dec 13 10:00:00 2026\n");
              }),
              expected);
}

} // namespace
