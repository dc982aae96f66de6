// The statistics text dump: one "NAME is VALUE" line per present statistic,
// in statistic-number order, closed by "- is -".
//
// Empty values. A value that is empty text (an all-blank inquiry field, for
// instance) is written as its name, a blank, "is", a blank and nothing else:
// "KRO_SERIAL_NUM is \n". The reader takes everything after the single blank
// that follows "is" as the value, so that line reads back as an empty text,
// and a line that ends right after "is" (its trailing blank lost) reads the
// same way. Every dump written before reads back as it did: the writer's
// format is unchanged, and a non-empty value is still the rest of its line.
// Values keep their leading and trailing blanks.
//
// The reader refuses what it cannot hold: names and values are limited to
// 511 characters, and a longer line is consumed without overrunning
// anything and reported with KRO_ENOSPC. A line that names no statistic, or
// one out of order, ends the matching (the statistics after it stay absent)
// but the dump is still read up to its closing line. A line beginning with a
// number is not part of a dump (it is the code of a background report that
// follows, when the dump comes through a pipe): the reader stops in front of
// it, leaves it unread and reports the dump as truncated (KRO_EIO), as it
// does when the stream ends before the closing line. A last line without
// its newline is incomplete and not taken.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "entry/entry_checks.h"
#include "errors/c_border.h"
#include "errors/debug_print.h"
#include "kro/errors.h"
#include "stats/record.h"

namespace {

constexpr const char *line_format = "%s is %s\n";
constexpr const char *closing_line = "- is -\n";
constexpr const char *record_arg = "statitics buffer pointer";
constexpr const char *stream_arg = "stdio file handle";
constexpr const char *too_long =
    "kro_undump_stats: line %d of the statistics dump is longer than %d characters\n";
constexpr const char *truncated =
    "kro_undump_stats: the statistics dump ended after %d lines without its closing line\n";

constexpr size_t max_field = 511;
// Longest line worth keeping: a name, " is ", a value.
constexpr size_t max_line = 2 * max_field + 4;

enum class LineKind {
    Entry,     // "NAME is VALUE"
    Closing,   // "- is -"
    Malformed, // not of the dump's shape
    TooLong,   // name or value over max_field
    Foreign,   // starts with a number: not ours, left unread
    End,       // end of stream
};

struct DumpLine {
    LineKind kind = LineKind::End;
    std::string name;
    std::string value;
};

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Reads one line of a dump. Blank space between lines is skipped, as the
// writer's newline may be followed by nothing else in the stream.
DumpLine read_line(FILE *pf) {
    DumpLine line;
    int c;
    do
        c = std::getc(pf);
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n');
    if (c == EOF)
        return line;
    if (is_digit(c)) {
        std::ungetc(c, pf);
        line.kind = LineKind::Foreign;
        return line;
    }
    if (c == '-') {
        // "-1" opens the report of a helper that could not open the drive.
        // glibc takes back both characters just read.
        int next = std::getc(pf);
        if (next != EOF)
            std::ungetc(next, pf);
        if (is_digit(next)) {
            std::ungetc(c, pf);
            line.kind = LineKind::Foreign;
            return line;
        }
    }

    std::string text;
    bool overlong = false;
    for (; c != EOF && c != '\n'; c = std::getc(pf)) {
        if (text.size() < max_line)
            text.push_back(static_cast<char>(c));
        else
            overlong = true;
    }
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    // A line the stream ends in the middle of may have lost part of its value.
    const bool complete = c == '\n';

    size_t name_end = text.find_first_of(" \t");
    if (name_end == std::string::npos)
        name_end = text.size();
    if (overlong || name_end > max_field) {
        line.kind = LineKind::TooLong;
        return line;
    }
    line.name = text.substr(0, name_end);

    size_t is_at = text.find_first_not_of(" \t", name_end);
    if (name_end == text.size() || is_at == std::string::npos ||
        text.compare(is_at, 2, "is") != 0) {
        line.kind = LineKind::Malformed;
        return line;
    }
    size_t after_is = is_at + 2;
    if (after_is < text.size()) {
        if (text[after_is] != ' ' && text[after_is] != '\t') {
            line.kind = LineKind::Malformed;
            return line;
        }
        line.value = text.substr(after_is + 1);
    }
    if (line.value.size() > max_field) {
        line.kind = LineKind::TooLong;
        return line;
    }
    if (line.name == "-" && line.value == "-")
        line.kind = LineKind::Closing;
    else if (!complete)
        line.kind = LineKind::Malformed;
    else
        line.kind = LineKind::Entry;
    return line;
}

// A value written into the dump must stay on its line.
void write_value(FILE *pf, const char *name, const char *value) {
    if (std::strpbrk(value, "\r\n") == nullptr) {
        std::fprintf(pf, line_format, name, value);
        return;
    }
    std::string flat(value);
    for (char &ch : flat)
        if (ch == '\r' || ch == '\n')
            ch = ' ';
    std::fprintf(pf, line_format, name, flat.c_str());
}

int dump_stats(kro_stat_buf b, FILE *pf) {
    kro::begin_operation("kro_dump_stats");
    if (kro::check_pointer(b, "kro_dump_stats", record_arg) < 0 ||
        kro::check_pointer(pf, "kro_dump_stats", stream_arg) < 0)
        return -1;
    for (int n = 0; n < KRO_NUM_STATS; ++n)
        if (b->value[n] != nullptr)
            write_value(pf, kro_stat_names[n], b->value[n]);
    std::fputs(closing_line, pf);
    return 0;
}

int undump_stats(kro_stat_buf b, FILE *pf) {
    kro::begin_operation("kro_undump_stats");
    if (kro::check_pointer(b, "kro_undump_stats", record_arg) < 0 ||
        kro::check_pointer(pf, "kro_undump_stats", stream_arg) < 0)
        return -1;

    int lines = 0;
    int first_overlong = 0;
    auto next = [&] {
        DumpLine line = read_line(pf);
        if (line.kind != LineKind::End && line.kind != LineKind::Foreign) {
            ++lines;
            if (line.kind == LineKind::TooLong && first_overlong == 0)
                first_overlong = lines;
        }
        return line;
    };

    DumpLine line = next();
    for (int n = 0; n < KRO_NUM_STATS; ++n) {
        set_stat(b, n, nullptr, nullptr);
        if (line.kind == LineKind::Entry && line.name == kro_stat_names[n]) {
            set_stat(b, n, line.value.c_str(), nullptr);
            line = next();
        }
    }
    // Whatever did not match is still part of this dump.
    while (line.kind == LineKind::Entry || line.kind == LineKind::Malformed ||
           line.kind == LineKind::TooLong) {
        KRO_TRACE(3, "kro_undump_stats: line %d not taken\n", lines);
        line = next();
    }

    if (first_overlong != 0) {
        kro_eprintf(too_long, first_overlong, static_cast<int>(max_field));
        kro_errno = KRO_ENOSPC;
        return -1;
    }
    if (line.kind != LineKind::Closing) {
        kro_eprintf(truncated, lines);
        kro_errno = KRO_EIO;
        return -1;
    }
    return 0;
}

} // namespace

extern "C" int kro_dump_stats(kro_stat_buf b, FILE *pf) {
    return kro::c_border("kro_dump_stats", -1, [&] { return dump_stats(b, pf); });
}

extern "C" int kro_undump_stats(kro_stat_buf b, FILE *pf) {
    return kro::c_border("kro_undump_stats", -1, [&] { return undump_stats(b, pf); });
}
