// Handler bodies shared by the commands that wrap one library operation.
#pragma once

#include "interp.h"

// Parses a command whose only option is "-status". Same contract as
// kro_t_prepare.
bool kro_t_prepare_status_only(int *argc, char **argv, int *expected, int *result);

// A command with only "-status": runs op on the current drive.
int kro_t_plain_command(int argc, char **argv, int (*op)(kro_descriptor));

// A command with "-async" and "-status": runs op on the current drive,
// in the background with "-async".
int kro_t_async_command(int argc, char **argv, int (*op)(kro_descriptor));

// A command with one integer positional parameter (key), "-async" and
// "-status": runs op with the count on the current drive.
int kro_t_async_count_command(int argc, char **argv, const char *key,
                              int (*op)(kro_descriptor, int));

// The base name an open command uses: the word given, else the -f option,
// else the environment variable KRO_TAPE; null when there is none, after
// saying "no basename was specified" on standard error.
const char *kro_t_choose_basename(const char *word);

// Closes the current drive, if there is one, before another is opened.
void kro_t_close_current();

// Makes the result of an open the current drive and checks it against the
// expected code.
int kro_t_take_opened(kro_descriptor d, int expected);
