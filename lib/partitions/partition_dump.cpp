// The partition table's text dump: a title, a line of equals signs, the
// counts, one size per partition. The privileged helper and kro_test
// exchange tables in it.
#include "partitions/dump.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "entry/entry_checks.h"
#include "errors/debug_print.h"
#include "kro/errors.h"
#include "partitions/page_layout.h"

namespace {

// clang-format off
constexpr const char *kTitle     = "Partition table:\n";
constexpr const char *kRule      = "================\n";
constexpr const char *kCurFormat = "Cur: %d\n";
constexpr const char *kMaxFormat = "Max: %d\n";
constexpr const char *kParFormat = "P%d: %u MB\n";
// What the reader takes of a size line: the number, and the size as a word
// that is checked before it is taken.
constexpr const char *kParRead   = "P%d: %15s MB\n";

// Why a dump was not taken.
constexpr const char *kUnreadable  = "kro_undump_partitions: the partition table could not be "
                                     "read: %s";
constexpr const char *kNoTable     = "kro_undump_partitions: the input holds no partition table "
                                     "(no \"Cur:\" line after a line of equals signs)";
constexpr const char *kNoMax       = "kro_undump_partitions: the partition table has no \"Max:\" "
                                     "line";
constexpr const char *kTooFewSizes = "kro_undump_partitions: the partition table has %d "
                                     "partitions but only %d \"P\" lines";
constexpr const char *kSizeRange   = "kro_undump_partitions: the size of partition %d, \"%s\", is "
                                     "not a number of megabytes from 0 to %lu";
// clang-format on

// Lines before the dump proper are read at most this long.
constexpr int kLineLength = 80;

// The largest size a partition page carries (two bytes).
constexpr unsigned long kMaxSize = 0xFFFF;

// Whether the next line begins like a number (a report's code).
bool report_follows(std::FILE *in) {
    int c = std::getc(in);
    while (c == '\n' || c == ' ' || c == '\t' || c == '\r')
        c = std::getc(in);
    if (c == EOF)
        return false;
    std::ungetc(c, in);
    return std::isdigit(c) || c == '-' || c == '+';
}

// The outcome of reading a dump: KRO_SUCCESS, or the code of what was
// missing or wrong and its message.
struct Reading {
    int code = KRO_SUCCESS;
    char message[KRO_EPRINT_BUF_SIZE] = "";
};

template <class... Args> Reading refused(std::FILE *in, int code, const char *format, Args... args) {
    Reading r;
    if (std::ferror(in)) {
        r.code = KRO_EIO;
        std::snprintf(r.message, sizeof r.message, kUnreadable, std::strerror(errno));
        return r;
    }
    r.code = code;
    std::snprintf(r.message, sizeof r.message, format, args...);
    return r;
}

// A size word of a "P" line: decimal digits up to the page's largest size.
bool size_from_word(const char *word, int32_t &size) {
    if (*word == '\0' || std::strspn(word, "0123456789") != std::strlen(word))
        return false;
    errno = 0;
    const unsigned long value = std::strtoul(word, nullptr, 10);
    if (errno != 0 || value > kMaxSize)
        return false;
    size = static_cast<int32_t>(value);
    return true;
}

// Reads up to the rule line, then the counts and the sizes, into `table`,
// which the caller commits only when the whole dump was read.
Reading undump(kro_part_table &table, std::FILE *in, bool stop_at_report) {
    char line[kLineLength];
    for (;;) {
        if (stop_at_report && report_follows(in))
            return refused(in, KRO_ENOENT, kNoTable);
        if (std::fgets(line, sizeof line, in) == nullptr)
            return refused(in, KRO_ENOENT, kNoTable);
        if (line[0] == '=')
            break;
        KRO_TRACE(2, "skipping line %s\n", line);
    }
    // A line of equals signs longer than the buffer goes on in the next read.
    int c;
    if (std::strchr(line, '\n') == nullptr)
        while ((c = std::getc(in)) != EOF && c != '\n') {
        }

    // The counts are kept within the table.
    int count = 0;
    if (std::fscanf(in, kCurFormat, &count) != 1)
        return refused(in, KRO_ENOENT, kNoTable);
    KRO_TRACE(2, "got n_parts of %d\n", count);
    table.n_parts = kro::partitions::clamp_count(count);
    if (std::fscanf(in, kMaxFormat, &count) != 1)
        return refused(in, KRO_ENOENT, kNoMax);
    KRO_TRACE(2, "got max_parts of %d\n", count);
    table.max_parts = kro::partitions::clamp_count(count);

    for (int i = 0; i <= table.n_parts; ++i) {
        int number = 0;
        char word[16] = "";
        if (std::fscanf(in, kParRead, &number, word) != 2)
            return refused(in, KRO_ENOENT, kTooFewSizes, table.n_parts + 1, i);
        if (!size_from_word(word, table.partsizes[i]))
            return refused(in, KRO_ERANGE, kSizeRange, i, word, kMaxSize);
    }
    return {};
}

} // namespace

namespace kro::partitions {

bool undump_before_report(kro_partbuf p, std::FILE *in) {
    kro_part_table read = *p;
    if (undump(read, in, true).code != KRO_SUCCESS)
        return false;
    *p = read;
    return true;
}

} // namespace kro::partitions

extern "C" {

int kro_dump_partitions(kro_partbuf p, FILE *out) {
    if (kro::check_pointer(p, "kro_dump_partitions", "kro_partbuf") < 0 ||
        kro::check_pointer(out, "kro_dump_partitions", "output stream") < 0)
        return -1;
    const int n_parts = kro::partitions::clamp_count(p->n_parts);
    std::fputs(kTitle, out);
    std::fputs(kRule, out);
    std::fprintf(out, kCurFormat, n_parts);
    std::fprintf(out, kMaxFormat, kro::partitions::clamp_count(p->max_parts));
    for (int i = 0; i <= n_parts; ++i)
        std::fprintf(out, kParFormat, i, static_cast<unsigned>(p->partsizes[i]));
    return std::fflush(out);
}

int kro_undump_partitions(kro_partbuf p, FILE *in) {
    if (kro::check_pointer(p, "kro_undump_partitions", "kro_partbuf") < 0 ||
        kro::check_pointer(in, "kro_undump_partitions", "input stream") < 0)
        return -1;
    // Read into a copy: a dump that breaks off leaves the caller's table
    // whole, never half of one that a write would send to the drive.
    kro_part_table read = *p;
    const Reading r = undump(read, in, false);
    if (r.code != KRO_SUCCESS) {
        kro_errno = r.code;
        kro_eprintf("%s", r.message);
        return -1;
    }
    *p = read;
    kro_errno = KRO_SUCCESS;
    kro::set_ok_message();
    return 0;
}

} // extern "C"
