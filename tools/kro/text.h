// Text output of the subcommands: a "label  value" line per field with the
// values in one column, and quantities with their units.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "command.h"

namespace kro::cli {

class Lines {
  public:
    // A field; a value of several lines continues in the value column.
    Lines &add(std::string label, std::string value);
    void print(std::FILE *out) const;

  private:
    std::vector<std::pair<std::string, std::string>> rows_;
};

// A document value as text: "unknown" for null, "yes"/"no" for a flag.
std::string value_text(const Json &v);

// A byte count in decimal units as tape capacities are given ("18.0 TB",
// "512 bytes"); "unknown" for null.
std::string bytes_text(const Json &bytes);
// A count of megabytes (10^6 bytes) the same way.
std::string megabytes_text(const Json &megabytes);

// A density as density() gives it: "LTO-9 (code 0x60)", "code 0x31".
std::string density_text(const Json &density);

// A number of 0 to 255 as two hexadecimal digits, "2E".
std::string hex2(int n);

} // namespace kro::cli
