// kro_suid: performs one privileged drive operation for an unprivileged
// caller and reports its outcome in the background report format: the
// operation's data part, if any, then the code and the message.
//
// It runs set-user-root, so everything it receives is taken as hostile:
// the process is cleaned first, the command line is parsed strictly, the
// drive is checked before anything is opened, and root is held only from
// the open to the end of the operation.
//
// Report protocol on standard output (the library's report pipe):
//   data part   statistics dump (-s) or partition dump (-p) only after the
//               operation succeeded, so that the caller's reader meets the
//               report at once after a failure and fills nothing;
//               the product identifier line (-i)
//   report      "%d\n%s": code and message
// A drive that cannot be opened (or is refused) gives "-1" on a line of
// its own before "%d\n%s\n" and exit status 1; no library code is negative,
// so the reader takes the number after it as the code.
// The library's own prints to standard output (the statistics dump of the
// drive identification at debug level 4) go to standard error, so that
// nothing but the data part and the report reaches the report pipe.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_line.h"
#include "kro.h"
#include "operations.h"
#include "safety.h"

namespace {

using namespace kro_suid;

// The report channel: what was standard output when the helper started.
std::FILE *open_report_channel() {
    std::fflush(stdout);
    const int fd = ::dup(STDOUT_FILENO);
    std::FILE *report = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (report == nullptr || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("kro_suid: report channel");
        std::exit(1);
    }
    return report;
}

[[noreturn]] void open_failed(std::FILE *report) {
    int code = 0;
    const char *message = kro_get_error(&code);
    std::fprintf(report, "-1\n%d\n%s\n", code, message);
    std::fflush(report);
    std::exit(1);
}

// Whether this build carries a sanitizer, whose runtime has already read
// its options from the caller's environment when main starts.
#if defined(KRO_SUID_SANITIZED) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

} // namespace

int main(int argc, char **argv) {
    const bool set_user_id = running_set_user_id();
    if (kSanitized && set_user_id) {
        std::fputs("kro_suid: built with a sanitizer, which takes its options from the caller's "
                   "environment: it does not run set-user-id\n",
                   stderr);
        return 254;
    }
    clean_process(set_user_id);
    Privilege privilege(set_user_id);
    privilege.lower();

    Request request;
    if (!parse_command_line(argc, argv, request)) {
        print_usage(stderr);
        return 255;
    }
    if (!privilege.started_as_root()) {
        std::fputs("kro_suid executable not setuid root!\n", stderr);
        return 254;
    }
    if (request.trace)
        kro_debug = 4;

    std::FILE *report = open_report_channel();
    const Operation &op = *request.operation;
    CheckedDrive drive;
    drive.set_user_id = set_user_id;
    if (check_drive_name(request.basename, op.access, drive) < 0)
        open_failed(report);

    Work work(request);
    op.prepare(work);

    privilege.raise();
    kro_descriptor d = kro_open(request.basename, op.access == Access::WriteTape ? 0 : 1);
    if (d == nullptr || check_device_files(d, drive) < 0) {
        privilege.give_up();
        open_failed(report);
    }
    d->data_direction = request.writing ? KRO_DIR_WRITING : KRO_DIR_READING;
    d->async_pf_parent = report;
    kro_errno = KRO_SUCCESS;
    kro_eprintf("Ok\n");
    op.perform(d, work);

    // Keep the outcome across closing the devices and writing the data.
    int code = 0;
    char message[KRO_EPRINT_BUF_SIZE];
    std::memcpy(message, kro_get_error(&code), sizeof message);
    kro_close_dev(d);
    privilege.give_up();

    if (work.have_data)
        op.write_data(work, report);
    kro_errno = code;
    std::memcpy(kro_eprint_buf, message, sizeof message);
    kro_report(d); // writes the report and ends the process
    return 1;
}
