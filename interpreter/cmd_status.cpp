// Drive status and background-operation commands.
#include "handlers.h"
#include "simple_command.h"

#include <iterator>

namespace {

// One row per drive status bit. kro_t_status prints every row's shown text, and kro_t_test_status
// prints a row's expected text only for bits that were asked for.
struct StatusLine {
    int bit;
    const char *shown;    // kro_status: the bit as true or false
    const char *expected; // kro_test_status: the bit was asked for but is clear
};

// clang-format off
constexpr StatusLine STATUS_LINES[] = {
    {KRO_ABOT,   "At beginnining of tape:         %s\n", "Expected to be at beginning of tape, but was not \n"},
    {KRO_AEOT,   "At physical end of tape:        %s\n", "Expected to be at end of tape, but was not \n"},
    {KRO_AEW,    "At early warning mark near EOT: %s\n", "Expected to be at early warning mark, but was not \n"},
    {KRO_PROT,   "Write protected tape:           %s\n", "Expected tape to be write protected, but was not \n"},
    {KRO_ONLINE, "Tape loaded and online:         %s\n", "Expected tape to be online, but was not \n"},
    {KRO_BUSY,   "Tape busy and not responding:   %s\n", "Expected tape to be busy, but was not \n"},
};
// clang-format on

} // namespace

int kro_t_status(int argc, char **argv) {
    int timeout = 0;
    char *status = nullptr;
    const kro_t_argt table[] = {
        {"-timeout", KRO_T_ARGV_INT, nullptr, &timeout},
        {"-status", KRO_T_ARGV_STRING, nullptr, &status},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!kro_t_prepare(&argc, argv, table, &status, &expected, &result))
        return result;
    // The bits come back as one mask. A negative value means the query failed, and the expected
    // code parsed from "-status" decides the result.
    int mask = kro_status(kro_t_fd, timeout);
    if (mask < 0)
        return kro_t_check_failure(expected);
    // Each row prints from its own bit. For example, a mask with only KRO_PROT set prints "true"
    // on the write-protected line and "false" on the other five.
    for (const StatusLine &line : STATUS_LINES)
        std::fprintf(stderr, line.shown, (mask & line.bit) ? "true" : "false");
    return 0;
}

int kro_t_test_status(int argc, char **argv) {
    int timeout = 0;
    char *status = nullptr;
    // Slot i belongs to row i of STATUS_LINES. For example, "-KRO_PROT" sets wanted[3], which is
    // checked against the KRO_PROT row, so the table below must keep the same order as
    // STATUS_LINES.
    int wanted[std::size(STATUS_LINES)] = {};
    const kro_t_argt table[] = {
        {"-timeout", KRO_T_ARGV_INT, nullptr, &timeout},
        {"-status", KRO_T_ARGV_STRING, nullptr, &status},
        {"-KRO_ABOT", KRO_T_ARGV_CONSTANT, KRO_T_FLAG, &wanted[0]},
        {"-KRO_AEOT", KRO_T_ARGV_CONSTANT, KRO_T_FLAG, &wanted[1]},
        {"-KRO_AEW", KRO_T_ARGV_CONSTANT, KRO_T_FLAG, &wanted[2]},
        {"-KRO_PROT", KRO_T_ARGV_CONSTANT, KRO_T_FLAG, &wanted[3]},
        {"-KRO_ONLINE", KRO_T_ARGV_CONSTANT, KRO_T_FLAG, &wanted[4]},
        {"-KRO_BUSY", KRO_T_ARGV_CONSTANT, KRO_T_FLAG, &wanted[5]},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!kro_t_prepare(&argc, argv, table, &status, &expected, &result))
        return result;
    int mask = kro_status(kro_t_fd, timeout);
    if (mask < 0)
        return kro_t_check_failure(expected);
    // Only flags given and found clear print a line. With no flags, or with all wanted bits set,
    // nothing is printed, and the command returns 0 either way.
    for (size_t i = 0; i < std::size(STATUS_LINES); ++i)
        if (wanted[i] && !(mask & STATUS_LINES[i].bit))
            std::fputs(STATUS_LINES[i].expected, stderr);
    return 0;
}

int kro_t_wait(int argc, char **argv) { return kro_t_plain_command(argc, argv, kro_wait); }

int kro_t_check(int argc, char **argv) { return kro_t_plain_command(argc, argv, kro_check); }
