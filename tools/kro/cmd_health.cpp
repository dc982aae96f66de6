// kro health DEV: how the drive is doing: the TapeAlert flags it raises
// with their severities, whether it wants cleaning, and its error counters
// with the data they were counted over.
#include <algorithm>
#include <vector>

#include "command.h"
#include "text.h"

namespace kro::cli {
namespace {

// The library marks a counter it does not know with a negative value, which becomes null.
Json known(int64_t n) { return n >= 0 ? Json(n) : Json(nullptr); }

// Errors per terabyte (10^12 bytes) of data; null without data.
Json per_terabyte(int64_t errors, int64_t bytes) {
    // Unknown errors or zero bytes give null, which also avoids dividing by zero.
    if (errors < 0 || bytes <= 0)
        return nullptr;
    // For example, 3 errors over 500,000,000,000 bytes give 3 / 0.5 = 6 per terabyte.
    return static_cast<double>(errors) / (static_cast<double>(bytes) / 1e12);
}

// Groups the counters of one direction, read or write, with their rates.
Json direction(int64_t corrected, int64_t uncorrected, int64_t bytes) {
    return {{"corrected", known(corrected)},
            {"uncorrected", known(uncorrected)},
            {"bytes", known(bytes)},
            {"corrected_per_tb", per_terabyte(corrected, bytes)},
            {"uncorrected_per_tb", per_terabyte(uncorrected, bytes)}};
}

std::string counters_text(const Json &c, const char *verb) {
    std::string text = value_text(c["corrected"]) + " errors corrected, " +
                       value_text(c["uncorrected"]) + " uncorrected";
    // Without a byte count, the text stops after the two counts.
    if (c["bytes"].is_null())
        return text;
    text += ", in " + bytes_text(c["bytes"]) + " " + verb;
    if (!c["corrected_per_tb"].is_null()) {
        char rate[64];
        // %.3g keeps three significant digits, so 6.0004 prints as 6.
        std::snprintf(rate, sizeof rate, " (%.3g corrected per TB)", c["corrected_per_tb"].get<double>());
        text += rate;
    }
    return text;
}

void print(const Json &b, std::FILE *out) {
    Lines lines;
    lines.add("device", b["device"].get<std::string>());
    const Json &flags = b["tapealert"];
    // A drive that keeps no TapeAlert data is reported differently from one that keeps it but has
    // no flag raised.
    if (b["tapealert_supported"] == false) {
        lines.add("TapeAlert", "not kept by this drive");
    } else if (flags.empty()) {
        lines.add("TapeAlert", "no flag raised");
    } else {
        std::string text;
        for (const Json &f : flags) {
            char row[160];
            // Every row after the first begins with a newline; the severity is left-aligned in 11
            // columns, followed by the flag number in decimal and in hex.
            std::snprintf(row, sizeof row, "%s%-11s %2d (%sh) %s", text.empty() ? "" : "\n",
                          f["severity"].get<std::string>().c_str(), f["flag"].get<int>(),
                          hex2(f["flag"].get<int>()).c_str(), f["name"].get<std::string>().c_str());
            text += row;
        }
        lines.add("TapeAlert", text);
    }
    lines.add("cleaning needed", value_text(b["cleaning_needed"]));
    lines.add("read", counters_text(b["read"], "read"));
    lines.add("write", counters_text(b["write"], "written"));
    lines.print(out);
}

Report health(const std::string &device) {
    Drive drive(device);
    kro_health h{};
    // Without the health record there is nothing to report, so the command fails here.
    if (kro_get_health(drive.get(), &h) < 0)
        fail_with_library_error("cannot ask " + device + " how it is doing");
    // The gravest first; flags of one severity by number.
    std::vector<const kro_tape_alert *> raised;
    for (int i = 0; i < h.n_raised; ++i)
        raised.push_back(kro_tape_alert_flag(h.raised[i]));
    // The stable sort keeps flags of equal severity in the order h.raised lists them, while > puts
    // higher severity values first.
    std::stable_sort(raised.begin(), raised.end(),
                     [](const auto *a, const auto *b) { return a->severity > b->severity; });
    Json flags = Json::array();
    for (const kro_tape_alert *f : raised)
        flags.push_back({{"flag", f->flag},
                         {"name", f->name},
                         {"severity", kro_tape_alert_severity(f->severity)}});
    const kro_error_counters &c = h.counters;
    Json body = {
        {"device", drive.node()},
        {"tapealert_supported", h.tapealert != 0},
        {"tapealert", flags},
        {"cleaning_needed", h.cleaning < 0 ? Json(nullptr) : Json(h.cleaning == 1)},
        {"read", direction(c.read_corrected, c.read_uncorrected, c.bytes_read)},
        {"write", direction(c.write_corrected, c.write_uncorrected, c.bytes_written)},
    };
    return {body, print};
}

} // namespace

Runner define_health(CLI::App &sub) { return device_subcommand(sub, health); }

} // namespace kro::cli
