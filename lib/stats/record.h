// Internal side of the statistics record: storing a value, and the start of
// the record operations that take no descriptor.
#pragma once

#include <memory>

#include "kro/stats.h"

// Stores statistic n of b as a heap copy, releasing the text it replaces
// (after the copy, so a record may be combined into itself).
//  - start NULL: the slot becomes absent.
//  - end NULL: the whole NUL-terminated text at start, trailing blanks kept.
//  - end pointing at a byte that is not NUL: the fixed-width field
//    [start, end) of SCSI data (end is one past the field), trailing blanks
//    removed; an all-blank field gives an empty text. The field is never
//    written to.
//  - end pointing at a NUL: the text from start up to it, blanks kept.
// Out-of-range n or a NULL b store nothing.
void set_stat(kro_stat_buf b, int n, const char *start, const char *end);

// Releases a record and every text it holds, leaving kro_errno and the
// message as they are (for the paths that give up after a failure whose
// report must stand). A NULL record is ignored.
void release_stat(kro_stat_buf b);
void release_statdb(kro_statdb_buf b);

namespace kro {

struct StatRelease {
    void operator()(kro_stat *b) const { release_stat(b); }
};
// A record owned by one object, released without touching the outcome.
using OwnedStat = std::unique_ptr<kro_stat, StatRelease>;

// The record `kept` holds, allocated at the first call: a thread keeps its
// records for all its calls rather than allocating one per call. Null when
// it cannot be had.
inline kro_stat_buf kept_record(OwnedStat &kept) {
    if (!kept)
        kept.reset(kro_alloc_stat());
    return kept.get();
}

} // namespace kro
