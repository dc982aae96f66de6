// The partition table's text dump: a title, a line of equals signs, the
// counts, one size per partition. The privileged helper and kro_test
// exchange tables in it.
#include "partitions/dump.h"

#include <cctype>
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
// clang-format on

// Lines before the dump proper are read at most this long.
constexpr int kLineLength = 80;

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

// Reads up to the rule line, then the counts and the sizes. The counts are
// kept within the table; a size line that does not match ends the reading.
bool undump(kro_partbuf p, std::FILE *in, bool stop_at_report) {
    char line[kLineLength];
    for (;;) {
        if (stop_at_report && report_follows(in))
            return false;
        if (std::fgets(line, sizeof line, in) == nullptr)
            return false;
        if (line[0] == '=')
            break;
        KRO_TRACE(2, "skipping line %s\n", line);
    }
    // A line of equals signs longer than the buffer goes on in the next read.
    int c;
    if (std::strchr(line, '\n') == nullptr)
        while ((c = std::getc(in)) != EOF && c != '\n') {
        }

    int n_parts = 0, max_parts = 0;
    if (std::fscanf(in, kCurFormat, &n_parts) != 1)
        return false;
    KRO_TRACE(2, "got n_parts of %d\n", n_parts);
    p->n_parts = kro::partitions::clamp_count(n_parts);
    if (std::fscanf(in, kMaxFormat, &max_parts) != 1)
        return false;
    KRO_TRACE(2, "got max_parts of %d\n", max_parts);
    p->max_parts = kro::partitions::clamp_count(max_parts);

    for (int i = 0; i <= p->n_parts; ++i) {
        int number = 0;
        unsigned size = 0;
        if (std::fscanf(in, kParFormat, &number, &size) != 2)
            return false;
        p->partsizes[i] = static_cast<int32_t>(size);
    }
    return true;
}

} // namespace

namespace kro::partitions {

bool undump_before_report(kro_partbuf p, std::FILE *in) { return undump(p, in, true); }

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
    return undump(p, in, false) ? 0 : -1;
}

} // extern "C"
