// The common shapes of drive commands, and running an operation in the
// background for "-async".
#include "simple_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <functional>

namespace {

// Destinations shared by the simple commands; one command runs at a time
// and every use resets them.
char *g_status;
int g_async;
int g_count;

// The background process must never read the interpreter's input: with a
// script on standard input, the input buffer it inherited could otherwise
// be handed back to the file position at its exit, and commands would be
// read twice.
void detach_input() {
    int fd = ::open("/dev/null", O_RDONLY);
    if (fd >= 0) {
        ::dup2(fd, STDIN_FILENO);
        if (fd != STDIN_FILENO)
            ::close(fd);
    }
}

int run(bool async, int expected, const std::function<int()> &op) {
    if (!async)
        return kro_t_check_result(op(), expected);

    // Output still buffered would be written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    int r = kro_fork(kro_t_fd);
    if (r < 0) {
        int code = KRO_SUCCESS;
        const char *message = kro_get_error(&code);
        if (code == KRO_SUCCESS)
            return 0;
        return kro_t_report_mismatch(code, KRO_SUCCESS, message);
    }
    if (r > 0)
        return 0;

    // The background process: run the operation and report its outcome;
    // kro_report ends this process.
    detach_input();
    op();
    kro_report(kro_t_fd);
    // No report channel: this process must not go on as a second interpreter.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(1);
}

} // namespace

bool kro_t_prepare_status_only(int *argc, char **argv, int *expected, int *result) {
    g_status = nullptr;
    const kro_t_argt table[] = {
        {"-status", KRO_T_ARGV_STRING, nullptr, &g_status},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    return kro_t_prepare(argc, argv, table, &g_status, expected, result);
}

int kro_t_plain_command(int argc, char **argv, int (*op)(kro_descriptor)) {
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!kro_t_prepare_status_only(&argc, argv, &expected, &result))
        return result;
    return kro_t_check_result(op(kro_t_fd), expected);
}

int kro_t_async_command(int argc, char **argv, int (*op)(kro_descriptor)) {
    g_status = nullptr;
    g_async = 0;
    const kro_t_argt table[] = {
        {"-async", KRO_T_ARGV_CONSTANT, KRO_T_FLAG, &g_async},
        {"-status", KRO_T_ARGV_STRING, nullptr, &g_status},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!kro_t_prepare(&argc, argv, table, &g_status, &expected, &result))
        return result;
    return run(g_async != 0, expected, [op] { return op(kro_t_fd); });
}

int kro_t_async_count_command(int argc, char **argv, const char *key,
                              int (*op)(kro_descriptor, int)) {
    g_status = nullptr;
    g_async = 0;
    g_count = 0;
    const kro_t_argt table[] = {
        {key, KRO_T_ARGV_INT, nullptr, &g_count},
        {"-async", KRO_T_ARGV_CONSTANT, KRO_T_FLAG, &g_async},
        {"-status", KRO_T_ARGV_STRING, nullptr, &g_status},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!kro_t_prepare(&argc, argv, table, &g_status, &expected, &result))
        return result;
    return run(g_async != 0, expected, [op] { return op(kro_t_fd, g_count); });
}
