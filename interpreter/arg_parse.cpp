// Argument parsing against a handler's argument table: pass 1 takes the
// options (abbreviations allowed), pass 2 the positional parameters in
// table order; anything left over is an error.
#include "interp.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// A key's kind is its first character alone: '-' an option, '<' a required positional, '[' an
// optional one; kro_t_pass2 refuses any key that is none of these.
bool is_option_key(const char *key) { return key[0] == '-'; }
bool is_required_key(const char *key) { return key[0] == '<'; }
bool is_optional_key(const char *key) { return key[0] == '['; }

enum class IntParse { Ok, NotANumber, OutOfRange };

// strtol with base detection (0x hexadecimal, leading 0 octal). A number an
// int cannot hold is refused rather than cut to its low bits, which would
// turn 4294967295 or 0xffffffff into -1.
IntParse to_int(const char *word, int *value) {
    char *end = nullptr;
    // strtol sets errno only on overflow, so it is cleared first; a stale ERANGE from an earlier
    // call would otherwise refuse a good number.
    errno = 0;
    const long v = std::strtol(word, &end, 0);
    // The whole word must be a number: an empty word leaves end at word, and "12x" stops at the x.
    // Base detection reads "010" as 8 and "0x10" as 16.
    if (end == word || *end != '\0')
        return IntParse::NotANumber;
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return IntParse::OutOfRange;
    *value = static_cast<int>(v);
    return IntParse::Ok;
}

// Stores the integer value of an option or positional word; false, with
// the refusal written (not_a_number's words for a word that is no number),
// when it cannot be had.
bool take_int(const kro_t_argt *row, const char *word,
              void (*not_a_number)(const char *key, const char *word)) {
    // to_int writes through dst only after every check passes, so a refused word leaves the row's
    // default in place.
    switch (to_int(word, static_cast<int *>(row->dst))) {
    case IntParse::Ok:
        return true;
    case IntParse::OutOfRange:
        std::fprintf(stderr, "Syntax Error: %s for %s is out of range (%d to %d)\n", word, row->key,
                     INT_MIN, INT_MAX);
        return false;
    case IntParse::NotANumber:
        not_a_number(row->key, word);
        return false;
    }
    return false;
}

void option_not_a_number(const char *key, const char *word) {
    std::fprintf(stderr, "Syntax Error: expected integer argument for %s but got %s \n", key, word);
}

void positional_not_a_number(const char *key, const char *word) {
    std::fputs("Syntax Error: expected integer positional\n", stderr);
    std::fprintf(stderr, "parameter for %s but got %s", key, word);
}

// The same whole-word rule as to_int: "1.5" and "1e3" pass, while "1.5s" and an empty word do not.
// dst is untouched on failure.
bool to_double(const char *word, double *value) {
    char *end = nullptr;
    double v = std::strtod(word, &end);
    if (end == word || *end != '\0')
        return false;
    *value = v;
    return true;
}

// A word that may serve as a positional value: not an option word, unless
// it is a negative number.
bool is_positional_word(const char *w) {
    // "-5" and "-.5" are values. "-x" is not, and neither is a lone "-", whose second character is
    // the terminator. An empty word counts as a value.
    if (w[0] != '-')
        return true;
    return std::isdigit(static_cast<unsigned char>(w[1])) != 0 || w[1] == '.';
}

// Looks a word up among the keys. Returns the row, null for no match;
// sets *ambiguous when two keys begin with the word and none equals it.
const kro_t_argt *find_key(const kro_t_argt *table, const char *word, bool *ambiguous) {
    *ambiguous = false;
    // The match is by the word's length over every key, positional ones included, so "-st" finds
    // "-status".
    size_t len = std::strlen(word);
    const kro_t_argt *partial = nullptr;
    for (const kro_t_argt *row = table; row->type != KRO_T_ARGV_END; ++row) {
        if (row->key == nullptr || std::strncmp(row->key, word, len) != 0)
            continue;
        // An exact match wins only if it comes before a second partial match. With keys "-sa",
        // "-sb", "-s" in that order, the word "-s" is reported ambiguous.
        if (std::strcmp(row->key, word) == 0)
            return row;
        if (partial != nullptr) {
            *ambiguous = true;
            return nullptr;
        }
        partial = row;
    }
    return partial;
}

int kro_t_pass1(int *argc, char **argv, const kro_t_argt *table) {
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        char *word = argv[i];
        // An empty word would prefix-match every key, so it is kept as a word and never looked up.
        if (word[0] == '\0') {
            argv[kept++] = word;
            continue;
        }
        // This is checked before the lookup and only in full, so an abbreviation of it goes
        // through find_key like any other word.
        if (std::strcmp(word, "-usage") == 0)
            return KRO_T_PARSE_USAGE;
        bool ambiguous = false;
        const kro_t_argt *row = find_key(table, word, &ambiguous);
        if (ambiguous) {
            std::fprintf(stderr, "Syntax Error: ambiguous option %s ", word);
            return KRO_T_PARSE_ERROR;
        }
        if (row == nullptr) {
            argv[kept++] = word;
            continue;
        }
        // A constant takes no value word. The integer carried in src (KRO_T_FLAG for -readonly in
        // kro_t_open_logical) is written to dst.
        if (row->type == KRO_T_ARGV_CONSTANT) {
            *static_cast<int *>(row->dst) = static_cast<int>(reinterpret_cast<intptr_t>(row->src));
            continue;
        }
        if (row->type != KRO_T_ARGV_INT && row->type != KRO_T_ARGV_STRING &&
            row->type != KRO_T_ARGV_DOUBLE) {
            std::fprintf(stderr, "Programmer Error: bad argument type %d in arg table", row->type);
            return KRO_T_PARSE_ERROR;
        }
        if (i + 1 >= *argc) {
            std::fprintf(stderr, "Syntax Error: %s option requires an additional argument\n", word);
            return KRO_T_PARSE_ERROR;
        }
        // The next word is taken whatever it looks like, so an option's value may itself begin
        // with '-', as a negative number does.
        char *value = argv[++i];
        switch (row->type) {
        case KRO_T_ARGV_INT:
            if (!take_int(row, value, option_not_a_number))
                return KRO_T_PARSE_ERROR;
            break;
        case KRO_T_ARGV_DOUBLE:
            if (!to_double(value, static_cast<double *>(row->dst))) {
                std::fputs("Syntax Error: expected floating-point argument ", stderr);
                std::fprintf(stderr, " for %s but got %s\n", row->key, value);
                return KRO_T_PARSE_ERROR;
            }
            break;
        default:
            *static_cast<char **>(row->dst) = value;
            break;
        }
    }
    // This null-terminates the packed list, and remove_word in pass 2 relies on that slot when it
    // shifts the last word down. For an argc of at least 1, kept never passes the incoming argc.
    argv[kept] = nullptr;
    *argc = kept;
    return KRO_T_PARSE_OK;
}

// This shifts argv[at+1] through argv[*argc], the terminator included, down by one, so argv[*argc]
// must be readable; pass 1 leaves it null.
void remove_word(int *argc, char **argv, int at) {
    for (int i = at; i < *argc; ++i)
        argv[i] = argv[i + 1];
    --*argc;
}

int kro_t_pass2(int *argc, char **argv, const kro_t_argt *table) {
    int required = 0;
    int optional = 0;
    for (const kro_t_argt *row = table; row->type != KRO_T_ARGV_END; ++row) {
        const char *key = row->key;
        if (key == nullptr ||
            !(is_option_key(key) || is_required_key(key) || is_optional_key(key))) {
            std::fprintf(stderr, "Programmer Error: %s argument table key must be -null",
                         key != nullptr ? key : "NULL");
            std::fputs(" non-null and begin with\n", stderr);
            std::fputs("either '<', '[', or '-' only\n", stderr);
            return KRO_T_PARSE_ERROR;
        }
        if (is_required_key(key))
            ++required;
        else if (is_optional_key(key))
            ++optional;
    }
    if (required == 0 && optional == 0)
        return KRO_T_PARSE_OK;
    if (*argc <= 1) {
        if (required > 0) {
            std::fputs("Syntax Error: expected at least one positional parameter\n", stderr);
            return KRO_T_PARSE_ERROR;
        }
        return KRO_T_PARSE_OK;
    }

    int required_left = required;
    // Each positional row, in table order, takes the first positional word left. Option-like words
    // in between are skipped and stay behind for kro_t_parse's leftover check.
    for (const kro_t_argt *row = table; row->type != KRO_T_ARGV_END; ++row) {
        if (is_option_key(row->key))
            continue;
        bool req = is_required_key(row->key);
        int at = 0;
        for (int i = 1; i < *argc; ++i) {
            if (is_positional_word(argv[i])) {
                at = i;
                break;
            }
        }
        // When no word is left, an optional row ends the matching, and the rows after it, required
        // or not, get nothing. A required row makes it an error.
        if (at == 0) {
            if (!req)
                break;
            // required_left still counts this row: with "<a> <b>" and one word, a takes it and b
            // reports 1 more.
            std::fprintf(stderr, "Syntax Error: expected %d more", required_left);
            std::fputs(" required positional parameters\n", stderr);
            return KRO_T_PARSE_ERROR;
        }
        char *word = argv[at];
        switch (row->type) {
        case KRO_T_ARGV_INT:
            if (!take_int(row, word, positional_not_a_number))
                return KRO_T_PARSE_ERROR;
            break;
        case KRO_T_ARGV_DOUBLE:
            if (!to_double(word, static_cast<double *>(row->dst))) {
                std::fputs("Syntax Error: expected floating point positional\n", stderr);
                std::fprintf(stderr, "parameter for %s but got %s", row->key, word);
                return KRO_T_PARSE_ERROR;
            }
            break;
        case KRO_T_ARGV_STRING:
            *static_cast<char **>(row->dst) = word;
            break;
        default: {
            // The key without its brackets, for the suggested declaration.
            char bare[256];
            size_t n = std::strlen(row->key);
            // The brackets are dropped by trimming one character from each end. "<density>" is 9
            // characters, so n is 7 and bare becomes "density". Keys of 1 or 2 characters give an
            // empty name, and long ones are cut to 255.
            n = n >= 2 ? n - 2 : 0;
            if (n >= sizeof bare)
                n = sizeof bare - 1;
            std::memcpy(bare, row->key + (n > 0 ? 1 : 0), n);
            bare[n] = '\0';
            std::fprintf(stderr, "Programmer Error: %s is not a ", row->key);
            std::fputs("supported object for positional\n parameters. ", stderr);
            std::fputs("Positional parameters must be of type KRO_T_ARGV_INT", stderr);
            std::fputs(",\nKRO_T_ARGV_DOUBLE, or KRO_T_ARGV_STRING only.", stderr);
            std::fprintf(stderr, " Please modify your argument\ntable and declare %s", row->key);
            std::fprintf(stderr, " as %s instead\n", bare);
            return KRO_T_PARSE_ERROR;
        }
        }
        // Removing the word lets the next row find the following one. It also shrinks argc, which
        // kro_t_parse checks for leftovers.
        remove_word(argc, argv, at);
        if (req)
            --required_left;
    }
    return KRO_T_PARSE_OK;
}

} // namespace

// src holds each row's default as text. It is written before the passes, so any word given
// overrides it. For a constant, src is the value the option sets, not a default. Returns 1, or 0
// at the first default that does not convert.
int assign_defaults(const kro_t_argt *table) {
    for (const kro_t_argt *row = table; row->type != KRO_T_ARGV_END; ++row) {
        if (row->src == nullptr || row->type == KRO_T_ARGV_CONSTANT)
            continue;
        const char *text = static_cast<const char *>(row->src);
        bool ok = true;
        switch (row->type) {
        case KRO_T_ARGV_INT:
            ok = to_int(text, static_cast<int *>(row->dst)) == IntParse::Ok;
            break;
        case KRO_T_ARGV_DOUBLE:
            ok = to_double(text, static_cast<double *>(row->dst));
            break;
        case KRO_T_ARGV_STRING:
            *static_cast<const char **>(row->dst) = text;
            break;
        default:
            break;
        }
        if (!ok) {
            std::fputs("Parsing error: cannot convert default value ", stderr);
            std::fprintf(stderr, "%s to an integer", text);
            return 0;
        }
    }
    return 1;
}

// The order is defaults, then options, then positionals, and pass 2 reads only the words pass 1
// kept. KRO_T_PARSE_USAGE from pass 1 is passed back unchanged.
int kro_t_parse(int *argc, char **argv, const kro_t_argt *table) {
    if (!assign_defaults(table))
        return KRO_T_PARSE_ERROR;
    int r = kro_t_pass1(argc, argv, table);
    if (r != KRO_T_PARSE_OK)
        return r;
    r = kro_t_pass2(argc, argv, table);
    if (r != KRO_T_PARSE_OK)
        return r;
    // argv[0] is the command word, so more than one entry means a word that no row took.
    if (*argc > 1) {
        std::fputs("Syntax Error: unprocessed command line parameters remain ", stderr);
        std::fputs("\n    (check for extra parameters or invalid options)\n", stderr);
        return KRO_T_PARSE_ERROR;
    }
    return KRO_T_PARSE_OK;
}

// Keys follow in table order after six spaces, "Usage:" and the command word, for example "
// Usage: cmd <n> -async"; a null command word prints as nothing.
void kro_t_print_usage(const kro_t_argt *table, const char *cmdword) {
    std::fprintf(stderr, "%s Usage: %s", "     ", cmdword != nullptr ? cmdword : "");
    for (const kro_t_argt *row = table; row->type != KRO_T_ARGV_END; ++row)
        std::fprintf(stderr, " %s", row->key != nullptr ? row->key : "NULL");
    std::fputc('\n', stderr);
}
