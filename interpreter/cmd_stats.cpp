// Statistics commands: one record of the drive's statistics and single
// values of it, running totals with their error rates, the statistics
// database and its history, the request-sense diagram, and the measure of
// how the remaining-tape figure falls while the tape is filled.
#include "command_stream.h"
#include "handlers.h"

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace {

// The records the commands share, created by the commands named in each
// comment and kept for the whole run.
kro_stat_buf statbuf = nullptr;       // kro_get_stats, kro_dump_stats
kro_stat_buf *delstat = nullptr;      // kro_init_stats: totals and snapshot
kro_statdb_buf statdbbuf = nullptr;   // kro_get_statdb
kro_statdb_buf *delstatdb = nullptr;  // kro_init_statdb: the history
kro_stat_buf remain_record = nullptr; // kro_remain_stats, its own

// Destinations of the argument tables; every command resets those it uses.
char *g_status;
char *g_filename;
char *g_statistic;
int g_part_display;
int g_errors;
int g_passes;
int g_nblocks;

constexpr CommandStream::OpenFailure kCouldNotOpenDbFile = {"couldnot open file\n",
                                                            "     filename = %s\n"};
constexpr CommandStream::OpenFailure kCouldNotOpenColumnFile = {"Could not open file\n",
                                                                "    filename = %s\n"};

// kro_remain_stats writes passes of this many blocks of this size.
constexpr int kRemainBlockSize = 32767;
constexpr int kRemainBlocksPerPass = 40000;

constexpr kro_t_argt kEnd = {nullptr, KRO_T_ARGV_END, nullptr, nullptr};
constexpr kro_t_argt kStatusRow = {"-status", KRO_T_ARGV_STRING, nullptr, &g_status};
constexpr kro_t_argt kFilenameRow = {"-filename", KRO_T_ARGV_STRING, nullptr, &g_filename};
constexpr kro_t_argt kStatisticRow = {"<statistic>", KRO_T_ARGV_STRING, nullptr, &g_statistic};

// Parses a command whose only option is "-status". True when the operation
// is to run; otherwise *result is what the handler returns.
bool prepare_status_only(int *argc, char **argv, int *expected, int *result) {
    g_status = nullptr;
    const kro_t_argt table[] = {kStatusRow, kEnd};
    return kro_t_prepare(argc, argv, table, &g_status, expected, result);
}

// Parses a command naming a statistic ("<statistic>", matched in any case)
// into *n. True when the command goes on; otherwise *result is what the
// handler returns.
bool prepare_statistic(int *argc, char **argv, const kro_t_argt *table, int *n, int *result) {
    if (!kro_t_prepare_plain(argc, argv, table, result))
        return false;
    for (*n = 0; *n < KRO_NUM_STATS; ++*n)
        if (strcasecmp(kro_stat_names[*n], g_statistic) == 0)
            return true;
    std::fprintf(stderr, "%s is not a valid statistic name.\n", g_statistic);
    *result = 1;
    return false;
}

const char *shown(const char *text) { return text != nullptr ? text : "(null)"; }

// A statistic's text read as a number; 0 when absent.
long long number(const char *text) { return text != nullptr ? std::strtoll(text, nullptr, 10) : 0; }

// Creates a statistics record on first use. False (reported, counted, with
// *result 1) when it cannot be allocated.
bool have_record(kro_stat_buf &record, const char *failure, int *result) {
    if (record != nullptr)
        return true;
    record = kro_alloc_stat();
    if (record != nullptr)
        return true;
    const char *message = kro_get_error(nullptr);
    std::fprintf(stderr, failure, message);
    std::fprintf(stderr, "%s\n", message);
    kro_t_count_error();
    *result = 1;
    return false;
}

// kro_init_stats and kro_init_statdb: the operation's new records take the
// place of those held, which are released; a failure leaves none.
template <class Records>
int init_command(int argc, char **argv, Records *&held, Records *(*init)(kro_descriptor),
                 void (*release)(Records *)) {
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!prepare_status_only(&argc, argv, &expected, &result))
        return result;
    Records *made = init(kro_t_fd);
    release(held);
    held = made;
    if (made == nullptr)
        return kro_t_check_failure(expected);
    if (expected != KRO_SUCCESS)
        kro_t_report_unexpected_success(expected);
    return 0;
}

// Parses "-filename" and "-status" and opens the named file as out (which
// stays standard error without "-filename"). True when the operation is to
// run; otherwise *result is what the handler returns.
bool prepare_output(int *argc, char **argv, CommandStream &out,
                    const CommandStream::OpenFailure &failure, int *expected, int *result) {
    g_filename = nullptr;
    g_status = nullptr;
    const kro_t_argt table[] = {kFilenameRow, kStatusRow, kEnd};
    if (!kro_t_prepare(argc, argv, table, &g_status, expected, result))
        return false;
    if (g_filename != nullptr && !out.open(g_filename, "w", failure)) {
        *result = 1;
        return false;
    }
    return true;
}

// A command with "-filename" and "-status" that runs op on its output.
int on_output_file(int argc, char **argv, const CommandStream::OpenFailure &failure,
                   int (*op)(FILE *)) {
    CommandStream out(stderr);
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!prepare_output(&argc, argv, out, failure, &expected, &result))
        return result;
    return kro_t_check_result(op(out.get()), expected);
}

// "Read ... blocks, corrected ... errors" for one direction of the totals,
// when anything moved that way.
void error_rate_line(const char *verb, const char *count_text, const char *errors_text) {
    const double count = static_cast<double>(number(count_text));
    const double errors = static_cast<double>(number(errors_text));
    if (count != 0)
        std::fprintf(stderr, "%s %7.0f blocks, corrected %7.0f errors, error rate %6.2f%%\n", verb,
                     count, errors, errors / count * 100);
}

// A step of kro_remain_stats checked against the expected code: false when
// the command ends here, with *result what it returns.
bool remain_step_passes(int r, int expected, int *result) {
    if (r < 0) {
        int code = KRO_SUCCESS;
        const char *message = kro_get_error(&code);
        if (code == expected)
            return true;
        *result = kro_t_report_mismatch(code, expected, message);
        return false;
    }
    if (expected != KRO_SUCCESS) {
        kro_t_report_unexpected_success(expected);
        *result = r;
        return false;
    }
    return true;
}

enum class PassWrite {
    Complete, // every block of the pass written
    TapeFull, // the tape took no more: this is the last pass
    Ended,    // the command ends here
};

// Writes one pass of kro_remain_stats.
PassWrite write_pass(const unsigned char *data, int expected, int *result) {
    for (int i = 0; i < g_nblocks; ++i) {
        const int written = kro_write(kro_t_fd, data, kRemainBlockSize);
        if (written == kRemainBlockSize) {
            if (expected == KRO_SUCCESS)
                continue;
            kro_t_report_unexpected_success(expected);
            *result = written;
            return PassWrite::Ended;
        }
        // Nothing written at the end of the medium: the tape is full, which
        // is where this command is meant to stop.
        if (written == 0)
            return PassWrite::TapeFull;
        int code = KRO_SUCCESS;
        const char *message = kro_get_error(&code);
        if (code != expected) {
            *result = kro_t_report_mismatch(code, expected, message);
            return PassWrite::Ended;
        }
        return PassWrite::TapeFull;
    }
    return PassWrite::Complete;
}

} // namespace

int kro_t_get_stats(int argc, char **argv) {
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!prepare_status_only(&argc, argv, &expected, &result) ||
        !have_record(statbuf, "Could not allocate stat buffer %s\n", &result))
        return result;
    return kro_t_check_result(kro_get_stats(kro_t_fd, statbuf), expected);
}

int kro_t_extract_stats(int argc, char **argv) {
    g_statistic = nullptr;
    const kro_t_argt table[] = {kStatisticRow, kEnd};
    int n = 0;
    int result = 0;
    if (!prepare_statistic(&argc, argv, table, &n, &result))
        return result;
    const char *text = shown(kro_extract_stats(statbuf, n));
    std::fprintf(stderr, "%s is %s ( %u )\n", kro_stat_names[n], text,
                 static_cast<unsigned>(number(text)));
    return 0;
}

int kro_t_dump_stats(int argc, char **argv) {
    CommandStream out(stderr);
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!prepare_output(&argc, argv, out, kCouldNotOpenFile, &expected, &result))
        return result;
    std::fprintf(out.get(), "Out_file %s\n", shown(g_filename));
    if (!have_record(statbuf, "Could not allocate stat buffer %s\n", &result))
        return result;
    return kro_t_check_result(kro_dump_stats(statbuf, out.get()), expected);
}

int kro_t_free_stat(int argc, char **argv) {
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!prepare_status_only(&argc, argv, &expected, &result))
        return result;
    const int r = kro_free_stat(statbuf);
    statbuf = nullptr;
    return kro_t_check_result(r, expected);
}

int kro_t_init_stats(int argc, char **argv) {
    return init_command(argc, argv, delstat, kro_init_stats, kro_free_stats);
}

int kro_t_update_stats(int argc, char **argv) {
    g_part_display = 0;
    g_errors = 0;
    g_status = nullptr;
    const kro_t_argt table[] = {
        {"-part_display", KRO_T_ARGV_CONSTANT, KRO_T_FLAG, &g_part_display},
        {"-errors", KRO_T_ARGV_CONSTANT, KRO_T_FLAG, &g_errors},
        kStatusRow,
        kEnd,
    };
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!kro_t_prepare(&argc, argv, table, &g_status, &expected, &result))
        return result;

    // A failure with the expected code still shows the totals.
    const int r = kro_update_stats(kro_t_fd, delstat);
    if (r < 0) {
        int code = KRO_SUCCESS;
        const char *message = kro_get_error(&code);
        if (code != expected)
            return kro_t_report_mismatch(code, expected, message);
    } else if (expected != KRO_SUCCESS) {
        kro_t_report_unexpected_success(expected);
        return r;
    }
    if (delstat == nullptr)
        return 0;

    const kro_stat_buf totals = delstat[0];
    if (g_part_display) {
        for (int n = 0; n < KRO_NUM_STATS; ++n)
            if (kro_numeric_tab[n] == KRO_STAT_COUNTER)
                std::fprintf(stderr, "%s is %s\n", kro_stat_names[n], shown(totals->value[n]));
    } else if (g_errors) {
        error_rate_line("Read", totals->value[KRO_READ_COUNT], totals->value[KRO_READ_ERRORS]);
        error_rate_line("Wrote", totals->value[KRO_WRITE_COUNT], totals->value[KRO_WRITE_ERRORS]);
    } else {
        kro_t_check_result(kro_dump_stats(totals, stderr), expected);
    }
    return 0;
}

int kro_t_get_statdb(int argc, char **argv) {
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!prepare_status_only(&argc, argv, &expected, &result))
        return result;
    if (statdbbuf == nullptr && (statdbbuf = kro_alloc_statdb()) == nullptr) {
        std::fprintf(stderr, "Could not allocate ststdb buffer %s\n", kro_get_error(nullptr));
        kro_t_count_error();
        return 1;
    }
    return kro_t_check_result(kro_get_statdb(kro_t_fd, statdbbuf), expected);
}

int kro_t_init_statdb(int argc, char **argv) {
    return init_command(argc, argv, delstatdb, kro_init_statdb, kro_free_statdbs);
}

int kro_t_update_statdb(int argc, char **argv) {
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!prepare_status_only(&argc, argv, &expected, &result))
        return result;
    return kro_t_check_result(kro_update_statdb(kro_t_fd, delstatdb), expected);
}

int kro_t_dump_statdb(int argc, char **argv) {
    return on_output_file(argc, argv, kCouldNotOpenDbFile,
                          [](FILE *out) { return kro_dump_statdb(statdbbuf, out); });
}

int kro_t_dump_statdbs(int argc, char **argv) {
    return on_output_file(argc, argv, kCouldNotOpenDbFile,
                          [](FILE *out) { return kro_dump_statdbs(delstatdb, out); });
}

int kro_t_dump_rsdata(int argc, char **argv) {
    return on_output_file(argc, argv, kCouldNotOpenDbFile,
                          [](FILE *out) { return kro_dump_rsdata(kro_t_fd, out); });
}

int kro_t_extract_statdb(int argc, char **argv) {
    g_statistic = nullptr;
    g_filename = nullptr;
    const kro_t_argt table[] = {kStatisticRow, kFilenameRow, kEnd};
    int n = 0;
    int result = 0;
    if (!prepare_statistic(&argc, argv, table, &n, &result))
        return result;
    CommandStream out(stderr);
    if (g_filename != nullptr && !out.open(g_filename, "w", kCouldNotOpenColumnFile))
        return 1;
    return kro_t_check_result(kro_extract_statdb(delstatdb, out.get(), n), KRO_SUCCESS);
}

// Fills the tape pass by pass: per pass, the statistics before and after
// writing the blocks and a file mark, and one line with the remaining tape
// and how far it fell. Ends at the physical end of the tape, when the tape
// takes no more, or after "-passes" passes when given.
int kro_t_remain_stats(int argc, char **argv) {
    g_filename = nullptr;
    g_status = nullptr;
    g_passes = 0;
    g_nblocks = kRemainBlocksPerPass;
    const kro_t_argt table[] = {
        kFilenameRow,
        kStatusRow,
        {"-passes", KRO_T_ARGV_INT, nullptr, &g_passes},
        {"-nblocks", KRO_T_ARGV_INT, nullptr, &g_nblocks},
        kEnd,
    };
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!kro_t_prepare(&argc, argv, table, &g_status, &expected, &result))
        return result;
    // A pass without blocks writes only its file mark: with no bound on the
    // passes the tape would fill with file marks.
    if (g_nblocks < 1) {
        std::fprintf(stderr, "Syntax Error: %d for -nblocks is out of range (1 to %d)\n", g_nblocks,
                     INT_MAX);
        return 1;
    }

    CommandStream out(stderr);
    if (g_filename != nullptr) {
        if (!out.open(g_filename, "w", kCouldNotOpenFile))
            return 1;
        std::fprintf(out.get(), "Outfile %s\n", g_filename);
    }
    std::fflush(out.get());

    std::vector<unsigned char> data(kRemainBlockSize);
    for (unsigned char &byte : data)
        byte = static_cast<unsigned char>((random() + 1) % 255);
    if (!have_record(remain_record, "Could not allocate statdb buffer %s\n", &result))
        return result;
    const kro_stat_buf rec = remain_record;

    for (int pass = 0; g_passes <= 0 || pass < g_passes; ++pass) {
        if (!remain_step_passes(kro_get_stats(kro_t_fd, rec), expected, &result))
            return result;
        const long long before = number(rec->value[KRO_REMAIN_TAPE]);

        const PassWrite written = write_pass(data.data(), expected, &result);
        if (written == PassWrite::Ended)
            return result;

        // The texts stay the record's until the next collection.
        if (!remain_step_passes(kro_get_stats(kro_t_fd, rec), expected, &result))
            return result;
        const char *remain = rec->value[KRO_REMAIN_TAPE];
        const char *peot = rec->value[KRO_PEOT];

        if (!remain_step_passes(kro_writefm(kro_t_fd), expected, &result))
            return result;

        int file = 0;
        int block = 0;
        if (kro_get_position(kro_t_fd, &file, &block) < 0)
            std::fprintf(stderr, "Remain test could not get file position:file %u block %u \n%s\n",
                         static_cast<unsigned>(file), static_cast<unsigned>(block),
                         kro_get_error(nullptr));
        std::fprintf(out.get(), "%u\t%s\t%s\t%lu\t%s\t%s\t%s\t%s\t%s\n",
                     static_cast<unsigned>(file), shown(remain), shown(rec->value[KRO_WRITE_COUNT]),
                     static_cast<unsigned long>(before - number(remain)),
                     shown(rec->value[KRO_UNC_READ]), shown(rec->value[KRO_CMP_READ]),
                     shown(rec->value[KRO_BOT]), shown(rec->value[KRO_EOM]), shown(peot));
        std::fflush(out.get());

        if (number(peot) != 0 || written == PassWrite::TapeFull)
            break;
    }
    return 0;
}
