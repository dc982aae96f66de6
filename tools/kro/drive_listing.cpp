// The host's tape drives. The names tried are those of the supported-drive
// table's Linux entries that take one drive number ("/dev/nst%d"), for
// drive numbers 0 to kHighestDrive; a name is a drive when the tape driver
// answers for it, busy or not. Persistent names are not known this way.
#include <cstdio>
#include <cstring>
#include <set>

#include <kro.h>

#include "drive_listing.h"

namespace kro::cli {

namespace {

constexpr int kHighestDrive = 31;

std::set<std::string> name_patterns() {
    std::set<std::string> patterns;
    for (const kro_dev_entry *e = devtable; e->os != nullptr; ++e)
        if (std::strcmp(e->os, "Linux") == 0 && e->nconv == 1 && e->baseconv_out != nullptr)
            patterns.insert(std::string("/") + e->baseconv_out);
    return patterns;
}

bool answers(const std::string &node) {
    kro_descriptor d = kro_open(node.c_str(), 1);
    if (d == nullptr)
        return false;
    kro_status_record r{};
    const int status = kro_get_status_record(d, &r);
    kro_close(d);
    return status >= 0;
}

} // namespace

std::vector<ListedDrive> list_tape_drives() {
    std::vector<ListedDrive> drives;
    for (const std::string &pattern : name_patterns()) {
        for (int n = 0; n <= kHighestDrive; ++n) {
            char node[64];
            std::snprintf(node, sizeof node, pattern.c_str(), n);
            if (answers(node))
                drives.push_back({node, {}});
        }
    }
    return drives;
}

} // namespace kro::cli
