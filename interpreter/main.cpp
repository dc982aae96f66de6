// kro_test: runs library operations as commands read from standard input.
#include "interp.h"

#include <cstdlib>
#include <cstring>

#include <getopt.h>
#include <unistd.h>

namespace {

constexpr const char *kUsage = "Usage: kro_test -f <basename>";

constexpr const char *kHelp =
    "Runs tape drive commands read from standard input, one per line, and checks\n"
    "each outcome against the error the command expects (none unless -status names one).\n"
    "  -f <basename>  the drive the open commands use when they name none\n"
    "                 (otherwise the environment variable KRO_TAPE)\n"
    "  -h, --help     show this help and exit\n"
    "At the prompt, \"help\" lists the commands; exit or quit ends the program.\n"
    "The exit status is 0 when every command ended as expected, else 1.\n";

// clang-format off
constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0,          nullptr, 0},
};
// clang-format on

} // namespace

int main(int argc, char **argv) {
    int opt;
    while ((opt = getopt_long(argc, argv, "f:h", kLongOptions, nullptr)) != -1) {
        switch (opt) {
        case 'f':
            // A repeated -f replaces the earlier name; its copy is freed first, so only the last
            // -f counts.
            std::free(kro_t_basename);
            kro_t_basename = strdup(optarg);
            break;
        case 'h':
            std::printf("%s\n%s", kUsage, kHelp);
            return 0;
        default:
            // getopt_long returns '?' for an unknown option or for -f without its argument; it has
            // already printed its own message, and the usage line follows with status 1.
            std::puts(kUsage);
            return 1;
        }
    }
    // The loop's own result is ignored. The status comes from whether any command ended
    // unexpectedly, though the program may already have ended with status 1 once the error limit
    // was passed.
    kro_t_commandloop("kro_test> ", kro_t_cmd_table);
    return kro_t_exit_status();
}
