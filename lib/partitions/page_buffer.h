// The partition page of the last read: kro_part_util_get fills it,
// kro_part_util_set edits and sends it back, so a write always follows a
// read of the same drive. One per thread.
#pragma once

#include <cstddef>

#include "partitions/page_layout.h"

namespace kro::partitions {

struct PageBuffer {
    unsigned char bytes[partition_page::size];
    // Bytes the drive filled: as far as both the reply and the mode data
    // length it announces reach.
    std::size_t valid;
    // The drive lays out partitions only on a FORMAT MEDIUM after the
    // select (the page's POFM bit).
    bool format_after_select;
};

PageBuffer &page_buffer();

} // namespace kro::partitions
