// The outcome of every operation: kro_errno, the message buffer, the errno
// translation table's lookup and the composed failure description.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "errors/c_border.h"
#include "errors/debug_print.h"
#include "errors/error_data.h"
#include "errors/outcome.h"

KRO_THREAD_LOCAL int kro_errno = KRO_SUCCESS;
KRO_THREAD_LOCAL char kro_eprint_buf[KRO_EPRINT_BUF_SIZE] = "Ok\n";

namespace {

const char *code_name(int code) {
    if (code < 0 || code >= KRO_MAX_ERROR)
        return kro_ascii_error[KRO_MAX_ERROR];
    return kro_ascii_error[code];
}

const char *code_sentence(int code) {
    if (code < 0 || code >= KRO_MAX_ERROR)
        return "";
    return kro::messages[code];
}

// The device a failure is reported on: the open device file, else the base
// name of the drive.
const char *device_text(kro_descriptor d) {
    const char *name = nullptr;
    if (d != nullptr) {
        if (d->which_is_open >= 0 && d->which_is_open < KRO_MAX_DEVS)
            name = d->devinfo[d->which_is_open].device_name;
        else
            name = d->basename;
    }
    return name != nullptr ? name : "(null)";
}

int errno_slot(int err) {
    if (err < 0 || err >= KRO_ERRNO_SLOTS - 1)
        return KRO_ERRNO_SLOTS - 1;
    return err;
}

int translation_row_lookup(kro_descriptor d, int opn, int slot) {
    if (opn < 0 || opn >= KRO_NUM_OPNS)
        return KRO_EIO;
    int **table = d->errortrans != nullptr ? d->errortrans : kro_trans_table;
    return table[opn][slot];
}

// Makes `text` the message, cut at the buffer's size. The text may be the
// message itself or a part of it.
int set_message(const char *text) {
    const size_t n = ::strnlen(text, KRO_EPRINT_BUF_SIZE - 1);
    std::memmove(kro_eprint_buf, text, n);
    kro_eprint_buf[n] = '\0';
    return static_cast<int>(n);
}

} // namespace

namespace kro {

void set_ok_message() {
    static constexpr char kOk[] = "Ok\n";
    std::memcpy(kro_eprint_buf, kOk, sizeof kOk);
}

void report_out_of_memory(const char *operation) {
    kro_eprintf(fmt::out_of_memory, operation);
    kro_errno = KRO_ENOMEM;
}

int translate_by_table(kro_descriptor d, int opn, int sys_errno) {
    return translation_row_lookup(d, opn, errno_slot(sys_errno));
}

namespace {
thread_local std::string failure_detail;
} // namespace

std::string take_failure_detail() {
    std::string text = std::move(failure_detail);
    failure_detail.clear();
    return text;
}

void restore_failure_detail(std::string detail) { failure_detail = std::move(detail); }

void clear_failure_detail() { failure_detail.clear(); }

} // namespace kro

extern "C" int kro_eprintf(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    // Every successful operation sets its message ("Ok"), so the texts
    // that need no formatting are copied as they are.
    const char *text = nullptr;
    if (std::strchr(format, '%') == nullptr)
        text = format;
    else if (std::strcmp(format, "%s") == 0)
        text = va_arg(ap, const char *); // a null text goes on to be printed "(null)"
    if (text != nullptr) {
        va_end(ap);
        return set_message(text);
    }
    va_end(ap);

    // Formatted through a scratch copy so a message may quote the previous
    // one (kro_get_error()) as an argument.
    char scratch[KRO_EPRINT_BUF_SIZE];
    va_start(ap, format);
    int n = std::vsnprintf(scratch, sizeof scratch, format, ap);
    va_end(ap);
    if (n < 0) {
        scratch[0] = '\0';
        n = 0;
    }
    n = n < KRO_EPRINT_BUF_SIZE ? n : KRO_EPRINT_BUF_SIZE - 1;
    std::memcpy(kro_eprint_buf, scratch, static_cast<size_t>(n));
    kro_eprint_buf[n] = '\0';
    return n;
}

extern "C" char *kro_get_error(int *pn) {
    if (pn != nullptr)
        *pn = kro_errno;
    return kro_eprint_buf;
}

extern "C" int kro_describe_error(kro_descriptor d, int opn, const char *op, int keep_res, int res,
                                  const char *what, int recoverable) {
    if (res >= 0) {
        kro_errno = KRO_SUCCESS;
        return res;
    }
    // What the host had to do with it (a virtual drive's directory and the
    // host's error) goes on its own line before the tail, which the message
    // buffer may cut. Composed without allocating: a failure is described
    // even when memory has run out.
    const int keep_errno = errno;
    const std::string detail = kro::take_failure_detail();
    char tail[KRO_EPRINT_BUF_SIZE];
    std::snprintf(tail, sizeof tail, "%s%s%s%s", detail.empty() ? "" : "\t", detail.c_str(),
                  detail.empty() ? "" : "\n", recoverable ? "" : kro::messages[KRO_EUNRECOVERED]);
    errno = keep_errno;
    kro_eprintf(kro::fmt::failure, what, op, device_text(d), keep_res, errno, res,
                code_name(kro_errno), kro_errno, code_sentence(kro_errno), tail);
    KRO_TRACE(2, kro::fmt::failure_trace, kro_eprint_buf);

    if (!recoverable && d != nullptr) {
        d->unrecovered_error = opn <= KRO_OPN_WRITE ? 1 : 2;
        d->current_valid = 0;
    }
    return res;
}
