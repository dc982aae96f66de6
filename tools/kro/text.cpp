// Text output of the subcommands.
#include "text.h"

#include <algorithm>
#include <array>

namespace kro::cli {

// Returns the object so that fields can be chained, as in lines.add("vendor", v).add("serial", s).
Lines &Lines::add(std::string label, std::string value) {
    rows_.emplace_back(std::move(label), std::move(value));
    return *this;
}

// The widest label sets the value column. Each line of a value after a line feed is indented by
// width + 2 spaces, which are the label's width and the two separating spaces. Example: with
// labels "serial" and "vendor id", width is 9, and the second line of a value starts after 11
// spaces.
void Lines::print(std::FILE *out) const {
    std::size_t width = 0;
    for (const auto &[label, value] : rows_)
        width = std::max(width, label.size());
    for (const auto &[label, value] : rows_) {
        std::string indented;
        for (char c : value) {
            indented += c;
            if (c == '\n')
                indented += std::string(width + 2, ' ');
        }
        std::fprintf(out, "%-*s  %s\n", static_cast<int>(width), label.c_str(), indented.c_str());
    }
}

std::string value_text(const Json &v) {
    if (v.is_null())
        return "unknown";
    if (v.is_boolean())
        return v.get<bool>() ? "yes" : "no";
    if (v.is_string())
        return v.get<std::string>();
    return v.dump();
}

std::string bytes_text(const Json &bytes) {
    if (!bytes.is_number())
        return value_text(bytes);
    const double n = bytes.get<double>();
    constexpr std::array<const char *, 6> units = {"bytes", "kB", "MB", "GB", "TB", "PB"};
    std::size_t unit = 0;
    double value = n;
    // Divides by 1000 until the value is below 1000 or the unit is PB. For 18e12 bytes that takes
    // four steps to 18 "TB". The format then keeps about three significant digits: 1.50, 18.0,
    // 512.
    while (value >= 1000 && unit + 1 < units.size()) {
        value /= 1000;
        ++unit;
    }
    char text[64];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%.0f bytes", n);
    else
        std::snprintf(text, sizeof text, value < 10 ? "%.2f %s" : value < 100 ? "%.1f %s" : "%.0f %s",
                      value, units[unit]);
    return text;
}

std::string megabytes_text(const Json &megabytes) {
    if (!megabytes.is_number())
        return value_text(megabytes);
    // A count of megabytes becomes bytes first: 800000 gives 8e11, printed as "800 GB".
    return bytes_text(megabytes.get<double>() * 1e6);
}

std::string density_text(const Json &density) {
    const Json &code = density["code"];
    if (!code.is_number())
        return "unknown";
    const std::string text = "code 0x" + hex2(code.get<int>());
    const Json &name = density["name"];
    return name.is_string() ? name.get<std::string>() + " (" + text + ")" : text;
}

std::string hex2(int n) {
    char text[8];
    // Masking to the low byte keeps the text at two digits: 0x12E gives "2E".
    std::snprintf(text, sizeof text, "%02X", n & 0xFF);
    return text;
}

} // namespace kro::cli
