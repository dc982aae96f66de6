// Opening and closing drives and their device files.
#include "handlers.h"
#include "simple_command.h"

#include <sys/utsname.h>

#include <cstdlib>

// The base name to open: the word given, else the -f option, else KRO_TAPE.
const char *kro_t_choose_basename(const char *word) {
    if (word != nullptr)
        return word;
    if (kro_t_basename != nullptr)
        return kro_t_basename;
    const char *name = std::getenv("KRO_TAPE");
    if (name == nullptr)
        std::fputs("no basename was specified\n", stderr);
    return name;
}

// Closes the current drive, if any, before another is opened: left open it
// would keep the tape node (the new descriptor's first motion would find it
// busy) and the data it wrote would miss its closing file marks. A failed
// close is reported and counted; the drive is forgotten either way.
void kro_t_close_current() {
    if (kro_t_fd == nullptr)
        return;
    kro_descriptor previous = kro_t_fd;
    kro_t_fd = nullptr;
    if (kro_close(previous) < 0)
        kro_t_check_failure(KRO_SUCCESS);
}

// Stores the result of an open as the current drive and checks it against
// the expected code.
int kro_t_take_opened(kro_descriptor d, int expected) {
    kro_t_fd = d;
    if (d == nullptr)
        return kro_t_check_failure(expected);
    if (expected != KRO_SUCCESS)
        kro_t_report_unexpected_success(expected);
    return 0;
}

int kro_t_open_logical(int argc, char **argv) {
    char *basename = nullptr;
    char *flavor = nullptr;
    char *driveid = nullptr;
    int readonly = 0;
    char *status = nullptr;
    const kro_t_argt table[] = {
        {"[basename]", KRO_T_ARGV_STRING, nullptr, &basename},
        {"-flavor", KRO_T_ARGV_STRING, nullptr, &flavor},
        {"-driveid", KRO_T_ARGV_STRING, nullptr, &driveid},
        {"-readonly", KRO_T_ARGV_CONSTANT, KRO_T_FLAG, &readonly},
        {"-status", KRO_T_ARGV_STRING, nullptr, &status},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!kro_t_prepare(&argc, argv, table, &status, &expected, &result))
        return result;
    const char *name = kro_t_choose_basename(basename);
    if (name == nullptr)
        return 1;
    if (driveid == nullptr) {
        std::fputs("Drive id was not specified.\n", stderr);
        return 1;
    }
    struct utsname host {};
    const char *os = flavor;
    if (os == nullptr) {
        uname(&host);
        os = host.sysname;
    }
    kro_t_close_current();
    return kro_t_take_opened(kro_open_logical(name, os, driveid, readonly), expected);
}

int kro_t_open_dev(int argc, char **argv) { return kro_t_plain_command(argc, argv, kro_open_dev); }

int kro_t_setdev(int argc, char **argv) { return kro_t_plain_command(argc, argv, kro_setdev); }

int kro_t_close(int argc, char **argv) {
    return kro_t_plain_command(argc, argv, [](kro_descriptor d) {
        int closed = kro_close(d);
        // The library has released the record: forget it, so that a later
        // command reports a missing drive instead of using freed memory.
        kro_t_fd = nullptr;
        return closed;
    });
}

int kro_t_close_dev(int argc, char **argv) {
    return kro_t_plain_command(argc, argv, kro_close_dev);
}
