// Texts of the error reporting: message sentences by code and the message
// formats every operation shares. The data lives in error_data.cpp.
#pragma once

#include "kro/errors.h"

namespace kro {

// Sentence for each code, used by the failure description. Codes 29 and 30
// hold names, not sentences: those codes are set directly by the operations
// that detect them and never go through the description.
extern const char *const messages[KRO_MAX_ERROR];

namespace fmt {
// Composed failure of a system call or SCSI command: what, op, device,
// keep_res, errno, res, code name, code, sentence, unrecovered tail.
extern const char *const failure;
extern const char *const failure_trace;
extern const char *const translate_entry;
extern const char *const translate_null;
extern const char *const out_of_memory;

// Entry checks.
extern const char *const entering;
extern const char *const closed_descriptor;
extern const char *const async_pending;
extern const char *const read_only;
extern const char *const null_argument;
extern const char *const ok;
extern const char *const descriptor_arg;
} // namespace fmt

} // namespace kro
