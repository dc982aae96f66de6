// The pattern every drive command follows: parse, resolve the expected
// status, run the operation, compare its outcome with the expectation and
// count unexpected failures, ending the run past the error limit.
#include "interp.h"

#include <strings.h>

#include <cstdlib>

kro_descriptor kro_t_fd = nullptr;
int kro_t_max_error = 20;
int kro_t_nerror = 0;

namespace {

// Whether some command of the run ended otherwise than expected: an
// unexpected failure or success, or a command that could not run at all.
// It decides the exit status; unlike kro_t_nerror it is never compared with
// the error limit.
bool g_unexpected_seen = false;

// Looks an error-code name up ignoring case; -1 when unknown.
int code_from_name(const char *name) {
    for (int i = 0; kro_ascii_error[i] != nullptr; ++i)
        if (strcasecmp(kro_ascii_error[i], name) == 0)
            return i;
    return -1;
}

} // namespace

const char *kro_t_code_name(int code) {
    if (code >= 0 && code <= KRO_MAX_ERROR && kro_ascii_error[code] != nullptr)
        return kro_ascii_error[code];
    return "(unknown error code)";
}

bool kro_t_prepare_plain(int *argc, char **argv, const kro_t_argt *table, int *result) {
    const char *cmdword = argv[0];
    switch (kro_t_parse(argc, argv, table)) {
    case KRO_T_PARSE_OK:
        return true;
    case KRO_T_PARSE_USAGE:
        kro_t_print_usage(table, cmdword);
        *result = 0;
        return false;
    default:
        kro_t_print_usage(table, cmdword);
        *result = 1;
        return false;
    }
}

bool kro_t_prepare(int *argc, char **argv, const kro_t_argt *table, const char *const *status_text,
                   int *expected, int *result) {
    *expected = KRO_SUCCESS;
    if (!kro_t_prepare_plain(argc, argv, table, result))
        return false;
    if (*status_text != nullptr) {
        int code = code_from_name(*status_text);
        if (code < 0) {
            std::fprintf(stderr, "Invalid error code specified: %s\n", *status_text);
            *result = 1;
            return false;
        }
        *expected = code;
    }
    return true;
}

void kro_t_note_unexpected() { g_unexpected_seen = true; }

int kro_t_exit_status() { return g_unexpected_seen ? 1 : 0; }

void kro_t_count_error() {
    kro_t_note_unexpected();
    ++kro_t_nerror;
    if (kro_t_nerror > kro_t_max_error) {
        std::fprintf(stderr, "Maximum number of errors (%d) exceeded\n", kro_t_max_error);
        std::exit(1);
    }
}

int kro_t_report_mismatch(int actual, int expected, const char *message) {
    std::fprintf(stderr, "command failed with %s, expected %s\n", kro_t_code_name(actual),
                 kro_t_code_name(expected));
    std::fprintf(stderr, "%s\n", message != nullptr ? message : "");
    kro_t_count_error();
    return actual;
}

void kro_t_report_unexpected_success(int expected) {
    kro_t_note_unexpected();
    std::fprintf(stderr, "Command successful, but error %s expected\n", kro_t_code_name(expected));
}

int kro_t_check_failure(int expected) {
    int code = KRO_SUCCESS;
    const char *message = kro_get_error(&code);
    if (code == expected)
        return 0;
    return kro_t_report_mismatch(code, expected, message);
}

int kro_t_check_result(int r, int expected) {
    if (r < 0)
        return kro_t_check_failure(expected);
    if (expected != KRO_SUCCESS) {
        kro_t_report_unexpected_success(expected);
        return r;
    }
    return 0;
}
