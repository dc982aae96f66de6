// The helper's command line: prefix letters, one operation letter with its
// numbers, the base name last. Nothing here touches the drive.
#pragma once

#include <array>
#include <cstdio>

namespace kro_suid {

struct Operation;

struct Request {
    bool trace = false;   // -x: library debug level 4
    bool writing = false; // -w: the drive counts as written to
    const Operation *operation = nullptr;
    std::array<int, 2> numbers{};
    const char *basename = nullptr;
};

// Fills `request` from argv; false for a command line of any other shape,
// a number that is not a plain decimal integer, or one out of range.
bool parse_command_line(int argc, char **argv, Request &request);

// Decimal integer with an optional sign and nothing else, within int.
bool parse_number(const char *text, int &out);

void print_usage(std::FILE *out);

} // namespace kro_suid
