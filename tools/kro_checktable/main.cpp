// kro_checktable: checks the built-in supported-drive table and reports on
// standard output. The exit status is 0 whatever the report says, and 1
// when the report could not be written.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <kro.h>

namespace {

constexpr const char *kUsage =
    "usage: kro_checktable\n"
    "Checks the built-in supported-drive table: entries that give no descriptor,\n"
    "device files without exactly one default row, entries that an earlier entry\n"
    "hides from lookup, missing translation tables and malformed name patterns.\n"
    "The report goes to standard output, one heading per stage.\n";

} // namespace

int main(int argc, char **argv) {
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0;
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 1;
    }
    kro_check_table(stdout);
    // A report that did not reach its reader (a full disk, a closed
    // standard output) is no report.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "kro_checktable: cannot write the report: %s\n",
                     std::strerror(errno));
        return 1;
    }
    return 0;
}
