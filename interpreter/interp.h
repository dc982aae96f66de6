// kro_test: the command interpreter's shared records and program-wide state.
#pragma once

#include <csignal>
#include <cstdio>

#include <kro.h>

// One display line of the editor: a carriage return, the prompt, the text
// and its terminator share these bytes.
constexpr int KRO_T_LINE_SIZE = 132;
using kro_cmd_t = char[KRO_T_LINE_SIZE];

// Longest command that continuation lines may build up (without terminator).
constexpr int KRO_T_CMD_MAX = 1024;

// Entries of the word vector: at most this many words plus the null end.
constexpr int KRO_T_MAX_WORDS = 254;

// Size of a test block and of a verifying read when none is given. Every
// drive takes blocks this large; a larger size is checked against the
// drive's own limit.
constexpr int KRO_T_DATA_DEFAULT = 32768;

// Handler of one command: argv[0] is the command word as typed, argv[argc] is null.
using kro_t_handler = int (*)(int argc, char **argv);

// Row of the command table; a row with a null cmdname ends the table.
struct kro_t_cmd_table_t {
    const char *cmdname;
    kro_t_handler func;
};

// Type codes of argument-table rows.
constexpr int KRO_T_ARGV_CONSTANT = 100;
constexpr int KRO_T_ARGV_INT = 101;
constexpr int KRO_T_ARGV_STRING = 102;
constexpr int KRO_T_ARGV_DOUBLE = 104;
constexpr int KRO_T_ARGV_END = 107;

// Row of an argument table. Keys starting with "-" are options, "<...>"
// required positional parameters, "[...]" optional ones. For a constant row
// src is the integer stored; for value rows it is an optional text default.
struct kro_t_argt {
    const char *key;
    int type;
    const void *src;
    void *dst;
};

// The integer a constant row stores (1 in every table of this program).
#define KRO_T_FLAG ((const void *)1)

// Results of kro_t_parse.
constexpr int KRO_T_PARSE_OK = 0;
constexpr int KRO_T_PARSE_ERROR = 1;
constexpr int KRO_T_PARSE_USAGE = 2;

// Program-wide state.
extern int kro_t_istty;
extern char *kro_t_basename;
extern int kro_t_debug;
extern kro_descriptor kro_t_fd;
extern int kro_t_max_error;
extern int kro_t_nerror;

extern const kro_t_cmd_table_t kro_t_cmd_table[];

// Command loop, editor and signals.
int kro_t_commandloop(const char *prompt, const kro_t_cmd_table_t *cmdlist);
void kro_t_cmdreset();
void kro_t_interrupt_dec(int a_cnt);
int kro_t_interrupt_chk();

// Dispatch and argument parsing.
int kro_t_cmdproc(char *cmdbuf, const kro_t_cmd_table_t *cmdlist);
int kro_t_split(char *cmd, int *argc, char ***argv);
int kro_t_parse(int *argc, char **argv, const kro_t_argt *table);
void kro_t_print_usage(const kro_t_argt *table, const char *cmdword);
int assign_defaults(const kro_t_argt *table);

// Outcome checking shared by the handlers.

// Parses the words, shows the usage line on request or error and resolves
// the expected-status name. Returns true when the operation is to run;
// otherwise *result is what the handler returns.
bool kro_t_prepare(int *argc, char **argv, const kro_t_argt *table, const char *const *status_text,
                   int *expected, int *result);

// Parses for a command without "-status". Same contract as kro_t_prepare.
bool kro_t_prepare_plain(int *argc, char **argv, const kro_t_argt *table, int *result);

// Name of an error code for messages ("KRO_EIO").
const char *kro_t_code_name(int code);

// Compares an operation's result r with the expected code: silent 0 for an
// expected failure, the mismatch pair (counted) and the actual code for an
// unexpected one, the unexpected-success line and r when an error was
// expected, 0 otherwise.
int kro_t_check_result(int r, int expected);

// Reports the current library error against the expected code after a
// failed operation. Returns 0 when the code was the expected one, otherwise
// writes the mismatch pair, counts it and returns the actual code.
int kro_t_check_failure(int expected);

// Writes the mismatch pair for the library's current error against the
// expected code and counts it. Returns the actual code.
int kro_t_report_mismatch(int actual, int expected, const char *message);

// "Command successful, but error %s expected\n".
void kro_t_report_unexpected_success(int expected);

// Counts one unexpected result; past the limit the program ends with status 1.
void kro_t_count_error();

// Marks the run as one in which a command did not end as expected, without
// counting towards the error limit.
void kro_t_note_unexpected();

// The program's exit status at the end of the input or at an exit word: 0
// when every command ended as expected, else 1.
int kro_t_exit_status();
