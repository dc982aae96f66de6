// kro info DEV: what the drive is: its identity, the entry of the
// supported-drive table that drives it, the block sizes it takes, the
// partitions of its tape and the log pages it keeps.
#include "command.h"
#include "partition_table.h"
#include "text.h"

namespace kro::cli {
namespace {

// A null C string becomes JSON null rather than being converted.
Json text_or_null(const char *s) { return s != nullptr ? Json(s) : Json(nullptr); }

// The table entry the library chose for the drive when it opened it.
Json table_entry(kro_descriptor d) {
    // kro_findslot needs three scratch outputs; this function does not read them.
    kro_scratch parsed[3];
    // A drive with no product identifier is matched with an empty one.
    const int slot = kro_findslot(d->basename, d->os, d->prod_id != nullptr ? d->prod_id : "",
                                  &parsed[0], &parsed[1], &parsed[2]);
    // A negative slot means no table entry matched the drive.
    if (slot < 0)
        return nullptr;
    const kro_dev_entry &e = devtable[slot];
    return {{"os", e.os},
            {"drive_id", e.drivid},
            {"controller", e.controller},
            {"generic", e.drivid[0] == '\0'}};
}

Json block_limits(kro_descriptor d) {
    long min = 0, max = 0;
    // Null when the library cannot report the limits, which print shows as "unknown".
    if (kro_get_block_limits(d, &min, &max) < 0)
        return nullptr;
    return {{"min", min}, {"max", max}};
}

// The tape's partitions; null for a drive that makes none.
Json partitions(const Drive &drive) {
    try {
        // Any Failure while the partitions are read, including from a drive that cannot partition,
        // leads to null.
        return partition_sizes(*read_partitions(drive));
    } catch (const Failure &) {
        return nullptr;
    }
}

Json log_pages(kro_descriptor d) {
    // At most 64 page codes are taken; n is how many the library wrote.
    unsigned char codes[64];
    const int n = kro_get_log_pages(d, codes, sizeof codes);
    if (n < 0)
        return nullptr;
    Json pages = Json::array();
    for (int i = 0; i < n; ++i)
        pages.push_back({{"code", codes[i]}, {"name", text_or_null(kro_log_page_name(codes[i]))}});
    return pages;
}

void print(const Json &b, std::FILE *out) {
    Lines lines;
    const std::string node = b["device"].get<std::string>();
    lines.add("device", b["generic_node"].is_null()
                            ? node
                            : node + " (generic SCSI node " + b["generic_node"].get<std::string>() + ")");
    // The four identity fields are printed in this order, each through value_text so that null
    // values print too.
    for (const char *field : {"vendor", "product", "revision", "serial"})
        lines.add(field, value_text(b["identity"][field]));
    if (const Json &e = b["table_entry"]; e.is_null())
        lines.add("table entry", "none");
    else
        lines.add("table entry", (e["generic"] == true ? std::string("generic")
                                                       : "\"" + e["drive_id"].get<std::string>() + "\"") +
                                     " for " + e["os"].get<std::string>() + ", " +
                                     e["controller"].get<std::string>() + " controller");
    if (const Json &l = b["block_limits"]; l.is_null())
        lines.add("block sizes", "unknown");
    else
        lines.add("block sizes", value_text(l["min"]) + " to " + value_text(l["max"]) + " bytes");
    if (const Json &p = b["partitions"]; p.is_null()) {
        lines.add("partitions", "not supported");
    } else {
        std::string text = value_text(p["count"]) + " of at most " + value_text(p["max_count"]) + ":";
        // The first size follows the colon after one space, and every later size follows ", ".
        const char *sep = " ";
        for (const Json &size : p["sizes_mb"]) {
            text += sep + megabytes_text(size);
            sep = ", ";
        }
        lines.add("partitions", text);
    }
    if (const Json &pages = b["log_pages"]; pages.is_null()) {
        lines.add("log pages", "unknown");
    } else if (pages.empty()) {
        lines.add("log pages", "none");
    } else {
        std::string text;
        for (const Json &page : pages) {
            // Each page goes on its own line, so the text is one line per page.
            if (!text.empty())
                text += "\n";
            text += hex2(page["code"].get<int>()) + " " +
                    (page["name"].is_null() ? std::string("(vendor page)")
                                            : page["name"].get<std::string>());
        }
        lines.add("log pages", text);
    }
    lines.print(out);
}

Report info(const std::string &device) {
    Drive drive(device);
    kro_descriptor d = drive.get();
    // Before the statistics, which may replace the product identifier the
    // entry was chosen by.
    Json entry = table_entry(d);
    Statistics stats(drive);
    // Table entry, block limits, partitions and log pages each become null on their own when the
    // drive cannot answer, so the command still reports the rest.
    Json body = {
        {"device", drive.node()},
        {"generic_node", text_or_null(kro_get_scsi_devname(d))},
        {"identity",
         {{"vendor", stats.string(KRO_VENDOR_ID)},
          {"product", stats.string(KRO_PRODUCT_ID)},
          {"revision", stats.string(KRO_FIRMWARE)},
          {"serial", stats.string(KRO_SERIAL_NUM)}}},
        {"table_entry", entry},
        {"block_limits", block_limits(d)},
        {"partitions", partitions(drive)},
        {"log_pages", log_pages(d)},
    };
    return {body, print};
}

} // namespace

Runner define_info(CLI::App &sub) { return device_subcommand(sub, info); }

} // namespace kro::cli
