/*
 * Adds moved blocks and bytes to the log counters and derives corrected errors from how many
 * multiples of the recovery interval the block count passes.
 */
#include "vdrive/counters.h"

namespace kro::vdrive {
namespace {

// Corrected errors among the blocks moved after `before` up to `after`.
uint64_t recoveries(const Faults &f, uint64_t before, uint64_t after) {
    // Zero disables recoveries and avoids division by zero.
    if (f.recovered_every == 0)
        return 0;
    // Counting multiples crossed keeps the split irrelevant: with 10, blocks 8 to 13 and 13 to 25
    // give 1 and 1, as 8 to 25 gives 2.
    return after / f.recovered_every - before / f.recovered_every;
}

} // namespace

void count_read(DriveState &s, uint64_t blocks, uint64_t bytes) {
    LogCounters &c = s.counters;
    c.read_corrected += recoveries(s.faults, c.read_blocks, c.read_blocks + blocks);
    c.read_blocks += blocks;
    c.read_bytes += bytes;
}

void count_written(DriveState &s, uint64_t blocks, uint64_t bytes) {
    LogCounters &c = s.counters;
    c.write_corrected += recoveries(s.faults, c.write_blocks, c.write_blocks + blocks);
    c.write_blocks += blocks;
    c.write_bytes += bytes;
}

} // namespace kro::vdrive
