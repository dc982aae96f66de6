// The help command: every command's one-line usage (its argument keys in
// the order of its argument table, as "-usage" shows them) and what it does.
#include "handlers.h"

#include <cstring>

namespace {

// One command's help text, looked up by exact name. Which commands are listed, and in what order,
// comes from kro_t_cmd_table, not from kHelp. A command missing here is shown by name alone with
// no summary, and a row here whose command is not in that table is never shown.
struct HelpRow {
    // This must equal the command table's cmdname in full; find_help compares with strcmp, so no
    // abbreviation reaches a row.
    const char *command;
    // The keys are written out by hand rather than read from the handler's argument table, so a
    // change to a handler's table has to be repeated here. The field must not be null, since
    // print_usage reads its first character.
    const char *keys; // after the command word; empty when it takes none
    // One line, printed indented beneath the usage line by print_details; the full listing shows
    // usage lines only.
    const char *summary;
};

// clang-format off
constexpr HelpRow kHelp[] = {
    {"kro_all_scsi",            "-status",                                        "send every tape operation to the drive as a SCSI command"},
    {"kro_avail_mode",          "<density> <mode> -blocksize -status",            "show the device file of a density and mode, if the drive has one"},
    {"kro_cartridge",           "-status",                                        "show what the cartridge in the drive remembers of itself"},
    {"kro_chall",               "<uid> <gid> <mode> -status",                     "change owner, group and permissions of all the drive's device files"},
    {"kro_check",               "-status",                                        "check whether the background operation has finished"},
    {"kro_clear_unrecovered",   "-status",                                        "clear the unrecovered-error state of the drive"},
    {"kro_close",               "-status",                                        "close the current drive"},
    {"kro_close_dev",           "-status",                                        "close the current drive's device files, keeping the drive open"},
    {"kro_cur_part",            "-status",                                        "show the current partition"},
    {"kro_date",                "",                                               "show the date and time"},
    {"kro_debug",               "[level] -test",                                  "show or set the library's debug level (-test: the interpreter's)"},
    {"kro_describe_dev",        "<device_name> -status",                          "describe a device file of the drive"},
    {"kro_dump",                "-status -nblocks -filename -chars -offsets",     "dump the tape from its position as text that kro_undump restores"},
    {"kro_dump_partitions",     "",                                               "show the partition table"},
    {"kro_dump_stats",          "-filename -status",                              "write the statistics record as text"},
    {"kro_echo",                "<mystring>",                                     "write a text (quote several words)"},
    {"kro_eprintf",             "<err_string>",                                   "set the library's error message"},
    {"kro_erase",               "-async -status",                                 "erase the tape from its position"},
    {"kro_extract_stats",       "<statistic>",                                    "show one value of the statistics record"},
    {"kro_format_ait",          "-on",                                            "turn the AIT format on (-on 0: off), then write the partition table"},
    {"kro_free_stat",           "-status",                                        "release the statistics record"},
    {"kro_get_basename",        "-status",                                        "show the drive's base name"},
    {"kro_get_error",           "",                                               "show the library's last error code and message"},
    {"kro_get_mode",            "-status",                                        "show the device file, density, mode and blocking in use"},
    {"kro_get_mode_dev",        "<device_name> -status",                          "show the density, mode and block size of a device file"},
    {"kro_get_partitions",      "",                                               "read the tape's partition table"},
    {"kro_get_position",        "-status",                                        "show the file and block number"},
    {"kro_get_stats",           "-status",                                        "read the drive's statistics into the statistics record"},
    {"kro_init_stats",          "-status",                                        "start running statistics totals"},
    {"kro_inquire",             "",                                               "show the drive's inquiry data"},
    {"kro_list_all",            "-status",                                        "list all the drive's device files"},
    {"kro_list_supported",      "-filename",                                      "list the supported drives"},
    {"kro_locate",              "<blockno>",                                      "locate to a block with a SCSI command"},
    {"kro_logsense",            "",                                               "show the drive's log pages"},
    {"kro_max_error",           "[maxerror]",                                     "show or set how many unexpected results end the run"},
    {"kro_modesense",           "",                                               "show the drive's mode pages"},
    {"kro_name_to_density",     "<density_string>",                               "show the density code of a density name"},
    {"kro_open",                "[basename] -readonly -status",                   "open a drive by its device name and make it the current drive"},
    {"kro_open_dev",            "-status",                                        "open the current drive's tape device file"},
    {"kro_open_logical",        "[basename] -flavor -driveid -readonly -status",  "open a drive of a given system and drive identifier"},
    {"kro_retension",           "-async -status",                                 "retension the tape"},
    {"kro_rewind",              "-async -status",                                 "rewind the tape"},
    {"kro_set_maxparts",        "<maxparts>",                                     "set the additional partitions the drive allows in the partition table"},
    {"kro_set_mode",            "<density> <mode> -blocksize -status",            "choose density, mode and block size"},
    {"kro_set_mode_dev",        "<device_name> -force -status",                   "choose the mode of a device file"},
    {"kro_set_mount_partition", "<partition>",                                    "set the partition used after loading"},
    {"kro_set_nparts",          "<nparts>",                                       "set the number of additional partitions in the partition table"},
    {"kro_set_part_size",       "<partno> <size>",                                "set a partition's size in the partition table"},
    {"kro_setdev",              "-status",                                        "switch to the device file of the chosen mode"},
    {"kro_skip_fm",             "<nfilemarks> -async -status",                    "skip file marks (negative: backwards)"},
    {"kro_skip_part",           "<nrecords> -async -status",                      "locate to the start of the partition n further on (negative: back)"},
    {"kro_skip_rec",            "<nrecords> -async -status",                      "skip records (negative: backwards)"},
    {"kro_skip_to_double_fm",   "-async -status",                                 "skip to the double file mark that ends the data"},
    {"kro_status",              "-timeout -status",                               "show the drive's status bits"},
    {"kro_test_status",         "-timeout -status -KRO_ABOT -KRO_AEOT -KRO_AEW -KRO_PROT -KRO_ONLINE -KRO_BUSY",
                                                                                  "say which of the named status bits is not set"},
    {"kro_undump",              "-status -filename",                              "write a dump back to tape (from standard input without -filename)"},
    {"kro_undump_partitions",   "",                                               "read a partition table dump from standard input"},
    {"kro_unload",              "-async -status",                                 "unload the tape"},
    {"kro_update_stats",        "-part_display -errors -status",                  "update and show the running statistics totals"},
    {"kro_verify_exist",        "",                                               "check that the drive's device files exist"},
    {"kro_verify_modes",        "",                                               "check every mode of the drive"},
    {"kro_verify_position",     "<fileno> <blockno>",                             "check the file and block number"},
    {"kro_verify_tblock",       "-status -nblocks -delay -oddbyte -filemark -maxbytes",
                                                                                  "read test blocks (or file marks) and check them"},
    {"kro_verify_vol_label",    "-type -label -timeout -readonly -status",        "check the tape's volume label"},
    {"kro_wait",                "-status",                                        "wait for the background operation and check its outcome"},
    {"kro_write2fm",            "-status",                                        "write two file marks"},
    {"kro_write_partitions",    "",                                               "write the partition table to the tape"},
    {"kro_write_tblock",        "-status -nblocks -bsize -delay -delta -alignmask", "write numbered test blocks"},
    {"kro_write_vol_label",     "-type -label -status",                           "write a volume label"},
    {"kro_writefm",             "-status",                                        "write a file mark"},
    {"kro_dump_statdb",         "-filename -status",                              "write the statistics database record as text"},
    {"kro_init_statdb",         "-status",                                        "start a statistics database set"},
    {"kro_update_statdb",       "-status",                                        "update the statistics database set"},
    {"kro_get_statdb",          "-status",                                        "read the drive's statistics into the database record"},
    {"kro_dump_rsdata",         "-filename -status",                              "write the drive's request-sense history as text"},
    {"kro_extract_statdb",      "<statistic> -filename",                          "show one statistic across the database set"},
    {"kro_remain_stats",        "-filename -status -passes -nblocks",             "fill the tape pass by pass, recording how the remaining tape falls"},
    {"kro_dump_statdbs",        "-filename -status",                              "write the statistics database set as text"},
    {"help",                    "[command]",                                      "list the commands, or describe those that begin with a word"},
};
// clang-format on

const HelpRow *find_help(const char *command) {
    // A linear scan of every row; if a name appears twice, the first row wins.
    for (const HelpRow &row : kHelp)
        if (std::strcmp(row.command, command) == 0)
            return &row;
    // With no row, callers fall back to printing the bare command name.
    return nullptr;
}

// Writes one indented usage line to standard output. "kro_skip_fm" gives "  kro_skip_fm
// <nfilemarks> -async -status", while "kro_date", whose keys are empty, or a name with no row at
// all, gives just the name with no trailing space.
void print_usage(const char *command) {
    const HelpRow *row = find_help(command);
    // keys[0] is tested rather than the pointer, so an empty string stands for a command that
    // takes no arguments.
    if (row == nullptr || row->keys[0] == '\0')
        std::printf("  %s\n", command);
    else
        std::printf("  %s %s\n", command, row->keys);
}

// Prints the usage line, then the summary on a second line six spaces in; a command with no row
// gets the usage line alone. The row is looked up twice, once inside print_usage and once here.
void print_details(const char *command) {
    print_usage(command);
    // The summary is printed only when this second lookup finds a row, matching what print_usage
    // fell back to.
    if (const HelpRow *row = find_help(command); row != nullptr)
        std::printf("      %s\n", row->summary);
}

} // namespace

// Without a word, lists every command's usage. With one, shows usage and summary for the command
// named exactly, or else for every command beginning with the word. Returns 0, or 1 when nothing
// matches.
int kro_t_help(int argc, char **argv) {
    // The row below has no default (its src is null), so a null here is what marks that no word
    // was given and selects the full listing.
    char *word = nullptr;
    // A single optional positional, "[command]", and no options, the same keys that kHelp's own
    // row for help shows.
    const kro_t_argt table[] = {
        {"[command]", KRO_T_ARGV_STRING, nullptr, &word},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int result = 0;
    // When kro_t_prepare_plain reports false, result already holds the status to return and
    // nothing is printed.
    if (!kro_t_prepare_plain(&argc, argv, table, &result))
        return result;

    // The full listing follows kro_t_cmd_table's order and shows usage lines only; summaries
    // appear only when a word is given.
    if (word == nullptr) {
        std::puts("Commands (any unique beginning of a command word will do; "
                  "\"help COMMAND\" describes one):");
        // The table ends at the row whose cmdname is null. Every command in it gets a line,
        // whether or not kHelp has text for it.
        for (const kro_t_cmd_table_t *row = kro_t_cmd_table; row->cmdname != nullptr; ++row)
            print_usage(row->cmdname);
        // The header and footer go to standard output, as the usage lines do; only the not-found
        // message below goes to standard error.
        std::puts("Options are words beginning with \"-\"; -status CODE names the error a "
                  "command is expected to end with.\nexit, quit or logout ends the program; its "
                  "exit status is 0 when every command ended as expected, else 1.");
        // The full listing has no failure case.
        return 0;
    }

    // The command named exactly, else every command that begins with the word.
    size_t len = std::strlen(word);
    // Counts the prefix matches, the only way the code can tell that none was found.
    int shown = 0;
    // The exact pass comes first so that a name which also begins others shows only itself.
    // "kro_close" prints kro_close alone, rather than both kro_close and kro_close_dev.
    for (const kro_t_cmd_table_t *row = kro_t_cmd_table; row->cmdname != nullptr; ++row)
        if (std::strcmp(row->cmdname, word) == 0) {
            // An exact match ends the search at once with status 0, even if other commands also
            // begin with the word.
            print_details(row->cmdname);
            return 0;
        }
    // Otherwise every command beginning with the word is shown, in table order. "kro_skip" lists
    // whichever of kro_skip_fm, kro_skip_part, kro_skip_rec and kro_skip_to_double_fm the table
    // holds. An empty word has length 0 and so matches every command.
    for (const kro_t_cmd_table_t *row = kro_t_cmd_table; row->cmdname != nullptr; ++row)
        if (std::strncmp(row->cmdname, word, len) == 0) {
            // Each match gets both its usage line and its summary, so a short word can print many
            // entries.
            print_details(row->cmdname);
            ++shown;
        }
    // When no command begins with the word, the message goes to standard error, nothing goes to
    // standard output, and 1 is returned.
    if (shown == 0) {
        std::fprintf(stderr, "command %s not found \n", word);
        return 1;
    }
    // Reached only after at least one prefix match was printed.
    return 0;
}
