// The host's tape drives, by the names kro drives shows.
#pragma once

#include <string>
#include <vector>

namespace kro::cli {

struct ListedDrive {
    std::string node;                          // "/dev/nst0"
    std::vector<std::string> persistent_names; // udev links to the node
};

// Every tape drive of the host, in node order.
std::vector<ListedDrive> list_tape_drives();

} // namespace kro::cli
