// kro drives: the host's tape drives with their generic SCSI nodes, what
// they are and their persistent names.
#include <algorithm>
#include <cstring>

#include "command.h"
#include "drive_listing.h"
#include "text.h"

namespace kro::cli {
namespace {

// Builds one drive's entry: busy state and generic node come straight from the library, and the
// identity fields start null and are filled only if the statistics can be read.
Json describe(const ListedDrive &listed) {
    Drive drive(listed.node);
    kro_status_record r{};
    // Only a KRO_BUSY result counts as busy; any other failure of the status call leaves busy
    // false.
    const bool busy = kro_get_status_record(drive.get(), &r) == KRO_BUSY;
    const char *generic = kro_get_scsi_devname(drive.get());
    Json d = {{"node", listed.node},
              {"generic_node", generic != nullptr ? Json(generic) : Json(nullptr)},
              {"vendor", nullptr},
              {"product", nullptr},
              {"serial", nullptr},
              {"firmware", nullptr},
              {"persistent_names", listed.persistent_names},
              {"busy", busy}};
    // A drive that does not say what it is is still listed.
    try {
        // A Failure thrown at any point here leaves the fields not yet assigned null.
        Statistics stats(drive);
        d["vendor"] = stats.string(KRO_VENDOR_ID);
        d["product"] = stats.string(KRO_PRODUCT_ID);
        d["serial"] = stats.string(KRO_SERIAL_NUM);
        d["firmware"] = stats.string(KRO_FIRMWARE);
    } catch (const Failure &) {
    }
    return d;
}

void print(const Json &b, std::FILE *out) {
    const Json &drives = b["drives"];
    if (drives.empty()) {
        std::fprintf(out, "no tape drives found\n");
        return;
    }
    const char *fields[] = {"node", "generic_node", "vendor", "product", "serial", "firmware"};
    const char *titles[] = {"NODE", "GENERIC", "VENDOR", "PRODUCT", "SERIAL", "FIRMWARE"};
    // Each column is as wide as the longer of its title and its widest value among all drives.
    std::size_t width[6];
    for (std::size_t i = 0; i < 6; ++i) {
        width[i] = std::strlen(titles[i]);
        for (const Json &d : drives)
            width[i] = std::max(width[i], value_text(d[fields[i]]).size());
    }
    auto row = [&](auto cell, const std::string &last) {
        std::string line;
        for (std::size_t i = 0; i < 6; ++i) {
            std::string c = cell(i);
            // Pads each cell to its width plus two spaces, so a NODE column whose widest value is
            // "/dev/nst0" (9 characters) takes 11 characters.
            c.resize(width[i] + 2, ' ');
            line += c;
        }
        std::fprintf(out, "%s%s\n", line.c_str(), last.c_str());
    };
    // The header row; the NAMES column is last and is not padded.
    row([&](std::size_t i) { return std::string(titles[i]); }, "NAMES");
    for (const Json &d : drives) {
        std::string names;
        // Names are joined by single spaces, "(busy)" is appended to them, and "-" stands in when
        // there is neither.
        for (const Json &n : d["persistent_names"])
            names += (names.empty() ? "" : " ") + n.get<std::string>();
        if (d["busy"] == true)
            names += names.empty() ? "(busy)" : " (busy)";
        row([&](std::size_t i) { return value_text(d[fields[i]]); }, names.empty() ? "-" : names);
    }
}

Report drives() {
    Json list = Json::array();
    // One entry per listed drive, in the order the listing returns them.
    for (const ListedDrive &d : list_tape_drives())
        list.push_back(describe(d));
    return {{{"drives", list}}, print};
}

} // namespace

// Takes no arguments, so the subcommand object is not used.
Runner define_drives(CLI::App &) {
    return [] { return drives(); };
}

} // namespace kro::cli
