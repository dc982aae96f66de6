// The subcommands of kro, one row each: a subcommand is its file
// (cmd_NAME.cpp) and its row here.
#include "command.h"

namespace kro::cli {

// Each define function gives the subcommand's CLI::App its arguments. It returns the Runner that
// main calls once the command line is parsed, if that subcommand was chosen.
Runner define_drives(CLI::App &sub);
Runner define_status(CLI::App &sub);
Runner define_info(CLI::App &sub);
Runner define_health(CLI::App &sub);
Runner define_cartridge(CLI::App &sub);
Runner define_logs(CLI::App &sub);
Runner define_partitions(CLI::App &sub);
Runner define_partition(CLI::App &sub);
Runner define_locate(CLI::App &sub);
Runner define_metrics(CLI::App &sub);

namespace {

/* clang-format off */
constexpr SubcommandRow kSubcommands[] = {
//   name          summary                                                                    define
    {"drives",     "list the host's tape drives: nodes, vendor, product, serial, firmware",  define_drives},
    {"status",     "what state a drive is in: tape, position, protection, density, block size", define_status},
    {"info",       "what a drive is: identity, table entry, block sizes, partitions, log pages", define_info},
    {"health",     "how a drive is doing: TapeAlert flags, cleaning, error counters",        define_health},
    {"cartridge",  "what the cartridge remembers: serial, barcode, maker, loads, totals",    define_cartridge},
    {"logs",       "the drive's log pages decoded by name",                                   define_logs},
    {"partitions", "the partitions of the tape and their sizes",                              define_partitions},
    {"partition",  "make the tape's partitions in one command (erases the tape)",            define_partition},
    {"locate",     "move the tape to a block of any partition",                               define_locate},
    {"metrics",    "every drive's identity, counters, TapeAlert flags and state for Prometheus", define_metrics},
};
/* clang-format on */

} // namespace

// main adds the subcommands in the order of these rows, before its own "help" subcommand, and
// pairs each one with the Runner its define gave back. A new subcommand therefore needs both a
// declaration above and a row in the table. The span views a constexpr array, so it stays valid
// for the whole run.
std::span<const SubcommandRow> subcommands() { return kSubcommands; }

} // namespace kro::cli
