/*
 * Turns the helper's argv into a Request: any run of -x and -w prefixes, then one operation letter
 * looked up with find_operation, exactly that operation's count of numbers, and the base name as
 * the last word. parse_number accepts only an optional sign followed by digits that fit in an int,
 * and print_usage writes the fixed usage lines.
 */
#include "command_line.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "operations.h"

namespace kro_suid {

namespace {

// clang-format off
constexpr const char *kUsage[] = {
    "usage: kro_suid [-w] -s basename\t # print stats\n",
    "       kro_suid -c basename\t\t # clear stats\n",
    "       kro_suid -b arg basename      # set blocksize\n",
    "       kro_suid -C arg basename      # set compression\n",
    "       kro_suid -d arg basename      # set density\n",
    "       kro_suid -p basename          # get/dump parts\n",
    "       kro_suid -u basename          # undump/write parts\n",
    "       kro_suid -l blck basename  \t # locate to blk\n",
    "       kro_suid -L blck prt basename # locate w/partition\n",
    "       kro_suid -M prt basename      # set mount partition\n",
    "       kro_suid -A flag basename     # Special AIT init\n",
};
// clang-format on

// The letter of an argument written "-<letter>"; anything else, even with
// more after the letter, has none.
char letter_of(const char *arg) {
    // Short-circuiting keeps arg[2] from being read when arg[1] ends the string; "-ab" and "-"
    // both give '\0'.
    return arg[0] == '-' && arg[1] != '\0' && arg[2] == '\0' ? arg[1] : '\0';
}

} // namespace

bool parse_number(const char *text, int &out) {
    const char *digits = text + (text[0] == '-' || text[0] == '+' ? 1 : 0);
    // The digits-only check rejects what strtol would accept, such as " 5", "5x" or a bare "-".
    if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits))
        return false;
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // ERANGE catches overflow of long; the INT_MIN/INT_MAX test catches values that fit in long
    // but not int.
    if (errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX)
        return false;
    out = static_cast<int>(value);
    return true;
}

bool parse_command_line(int argc, char **argv, Request &request) {
    // The shortest valid line is the operation letter and the base name.
    if (argc < 3)
        return false;
    int i = 1;
    // Prefix letters may repeat; running out of words before an operation letter fails.
    for (;; ++i) {
        if (i >= argc)
            return false;
        const char letter = letter_of(argv[i]);
        if (letter == 'x')
            request.trace = true;
        else if (letter == 'w')
            request.writing = true;
        else
            break;
    }
    // A word that is not a single letter gives '\0', which no table entry has. Example: "-L 5 2
    // st0" gives i = 1 and argc = 5, and 5 - 1 = 1 + 2 + 1 passes the count check below.
    const Operation *op = find_operation(letter_of(argv[i]));
    if (op == nullptr)
        return false;
    // The letter, its numbers, the base name: nothing more, nothing less.
    if (argc - i != 1 + op->numbers + 1)
        return false;
    for (int n = 0; n < op->numbers; ++n)
        if (!parse_number(argv[i + 1 + n], request.numbers[static_cast<std::size_t>(n)]))
            return false;
    // On failure the numbers may be partly filled, but operation and basename stay unset.
    request.operation = op;
    request.basename = argv[argc - 1];
    return true;
}

void print_usage(std::FILE *out) {
    for (const char *line : kUsage)
        std::fputs(line, out);
}

} // namespace kro_suid
