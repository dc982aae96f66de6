// Partition sizes as an administrator writes them.
#include "sizes.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace kro::cli {

namespace {

// A suffix and the bytes it stands for; the empty suffix of a bare number counts megabytes, the
// partition table's unit.
struct Unit {
    std::string_view suffix;
    long double bytes;
};

/* clang-format off */
constexpr Unit kUnits[] = {
    {"",   1e6L},  // a bare number: megabytes, the partition table's own unit
    {"k",  1e3L},  {"K",  1e3L},  {"M",  1e6L},  {"G",  1e9L},  {"T",  1e12L}, {"P",  1e15L},
    {"Ki", 1024.0L}, {"Mi", 1048576.0L}, {"Gi", 1073741824.0L}, {"Ti", 1099511627776.0L},
    {"Pi", 1125899906842624.0L},
};
/* clang-format on */

} // namespace

std::optional<std::int64_t> parse_partition_size(const std::string &text) {
    if (text == "rest")
        return 0;
    // The number is the run of leading digits and dots, and strtold must use all of it, so a text
    // such as "1.2.3" is refused at the end check below.
    std::size_t digits = 0;
    while (digits < text.size() && (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.'))
        ++digits;
    if (digits == 0)
        return std::nullopt;
    char *end = nullptr;
    const std::string number = text.substr(0, digits);
    const long double value = std::strtold(number.c_str(), &end);
    if (*end != '\0')
        return std::nullopt;
    std::string_view suffix = std::string_view(text).substr(digits);
    // A closing B is dropped, so "GiB" matches "Gi"; a lone "B" becomes the empty suffix and is
    // then refused as a count of bytes.
    if (suffix.size() > 1 && suffix.back() == 'B')
        suffix.remove_suffix(1);
    else if (suffix == "B")
        suffix = "";
    for (const Unit &u : kUnits) {
        if (u.suffix != suffix)
            continue;
        if (suffix.empty() && text.back() == 'B') // "500B": bytes, far below a megabyte
            return std::nullopt;
        // Example: "1.5T" gives round(1.5 × 10^12 / 10^6) = 1500000 megabytes. "400k" rounds to 0
        // and is refused, and the upper bound keeps the cast within std::int64_t.
        const long double megabytes = std::round(value * u.bytes / 1e6L);
        if (megabytes < 1 || megabytes > 9.2e18L)
            return std::nullopt;
        return static_cast<std::int64_t>(megabytes);
    }
    // A suffix that matches no unit, such as "X" or "kB2", is no size.
    return std::nullopt;
}

} // namespace kro::cli
