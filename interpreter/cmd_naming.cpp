// Naming and mode commands: the drive's base name and device files, the
// modes (density, compression, block mode) its device files offer and the
// one chosen, density names, ownership of the device files and the list of
// supported drives.
#include "command_stream.h"
#include "handlers.h"
#include "simple_command.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>

#include "device/device.h"

namespace {

// Outcome of an operation that returns a name or a list: null is a
// failure; the success output appears only when success was expected.
template <class T, class Show> int check_named(T *result, int expected, Show show) {
    // A null result goes to kro_t_check_failure with the expected code.
    if (result == nullptr)
        return kro_t_check_failure(expected);
    // A name or list returned while a failure was expected is reported, and the command still
    // returns 0.
    if (expected != KRO_SUCCESS) {
        kro_t_report_unexpected_success(expected);
        return 0;
    }
    show(result);
    return 0;
}

// The destinations of a command with only "-status".
char *g_status;

// The table lives at namespace scope and points at g_status; each prepare function resets g_status
// first so that a -status from an earlier command does not carry over.
const kro_t_argt status_only[] = {
    {"-status", KRO_T_ARGV_STRING, nullptr, &g_status},
    {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
};

// Parses a command with only "-status"; false with *result set when the
// operation is not to run.
bool prepare_status_only(int *argc, char **argv, int *expected, int *result) {
    g_status = nullptr;
    return kro_t_prepare(argc, argv, status_only, &g_status, expected, result);
}

// The arguments of kro_avail_mode and kro_set_mode.
int g_density;
int g_mode;
int g_blocksize;

// Density and mode are positional; prepare_mode resets all three to 0 each time, so an omitted
// -blocksize means 0.
const kro_t_argt mode_args[] = {
    {"<density>", KRO_T_ARGV_INT, nullptr, &g_density},
    {"<mode>", KRO_T_ARGV_INT, nullptr, &g_mode},
    {"-blocksize", KRO_T_ARGV_INT, nullptr, &g_blocksize},
    {"-status", KRO_T_ARGV_STRING, nullptr, &g_status},
    {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
};

bool prepare_mode(int *argc, char **argv, int *expected, int *result) {
    g_density = 0;
    g_mode = 0;
    g_blocksize = 0;
    g_status = nullptr;
    return kro_t_prepare(argc, argv, mode_args, &g_status, expected, result);
}

// The argument of the commands that name one device file.
char *g_device_name;
// Only kro_t_set_mode_dev uses g_force, through its own table, since device_name_args has no
// -force.
int g_force;

const kro_t_argt device_name_args[] = {
    {"<device_name>", KRO_T_ARGV_STRING, nullptr, &g_device_name},
    {"-status", KRO_T_ARGV_STRING, nullptr, &g_status},
    {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
};

bool prepare_device_name(int *argc, char **argv, int *expected, int *result) {
    g_device_name = nullptr;
    g_status = nullptr;
    return kro_t_prepare(argc, argv, device_name_args, &g_status, expected, result);
}

} // namespace

int kro_t_get_basename(int argc, char **argv) {
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!prepare_status_only(&argc, argv, &expected, &result))
        return result;
    return check_named(kro_get_basename(kro_t_fd), expected,
                       [](const char *name) { std::fprintf(stderr, "Basename is %s\n", name); });
}

int kro_t_list_all(int argc, char **argv) {
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!prepare_status_only(&argc, argv, &expected, &result))
        return result;
    // The list ends at a null pointer, which stops the loop.
    return check_named(kro_list_all(kro_t_fd), expected, [](char **names) {
        std::fputs("Static names for this device are: \n", stderr);
        for (char **p = names; *p != nullptr; ++p)
            std::fprintf(stderr, "   %s\n", *p);
    });
}

// Arguments are ignored and no list means nothing to check; each listed name is passed to
// kro::device::stat, and a failure is printed with perror under that name without counting an
// error or changing the result.
int kro_t_verify_exist(int, char **) {
    char **names = kro_list_all(kro_t_fd);
    if (names == nullptr)
        return 0;
    for (char **p = names; *p != nullptr; ++p) {
        struct stat st;
        if (kro::device::stat(*p, &st) < 0)
            std::perror(*p);
    }
    return 0;
}

int kro_t_avail_mode(int argc, char **argv) {
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!prepare_mode(&argc, argv, &expected, &result))
        return result;
    // The library asks for fixed (1) or variable (0) blocks; any block size
    // given asks for fixed blocks.
    return check_named(
        kro_avail_mode(kro_t_fd, g_density, g_mode, g_blocksize != 0 ? 1 : 0), expected,
        [](const char *name) { std::fprintf(stderr, "Available device is %s", name); });
}

int kro_t_set_mode(int argc, char **argv) {
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!prepare_mode(&argc, argv, &expected, &result))
        return result;
    // Unlike kro_avail_mode, the block size is passed as given: -blocksize 512 gives
    // kro_avail_mode 1 but kro_set_mode 512.
    return check_named(
        kro_set_mode(kro_t_fd, g_density, g_mode, g_blocksize), expected,
        [](const char *name) { std::fprintf(stderr, "The device name is %s\n", name); });
}

int kro_t_get_mode(int argc, char **argv) {
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!prepare_status_only(&argc, argv, &expected, &result))
        return result;
    int density = 0;
    int mode = 0;
    int blocksize = 0;
    // The lambda captures density, mode and blocksize by reference: kro_get_mode fills them while
    // its call is evaluated as an argument, before check_named calls the lambda, so it prints the
    // values just read.
    return check_named(
        kro_get_mode(kro_t_fd, &density, &mode, &blocksize), expected, [&](const char *name) {
            // Mode is printed in hex, and any non-zero block size is shown as fixed blocking.
            std::fprintf(stderr, "Device name = %s density = %d mode = %x blocking = %s\n", name,
                         density, mode, blocksize != 0 ? "fixed" : "variable");
        });
}

int kro_t_get_mode_dev(int argc, char **argv) {
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!prepare_device_name(&argc, argv, &expected, &result))
        return result;
    int density = 0;
    int mode = 0;
    int blocksize = 0;
    int rewind = 0;
    const int r = kro_get_mode_dev(kro_t_fd, g_device_name, &density, &mode, &blocksize, &rewind);
    // Values are printed only for an expected success; r itself is judged by kro_t_check_result.
    if (r >= 0 && expected == KRO_SUCCESS)
        std::fprintf(stderr, "density = %d mode = %x blocksize = %d rewind = %x\n", density, mode,
                     blocksize, rewind);
    return kro_t_check_result(r, expected);
}

int kro_t_set_mode_dev(int argc, char **argv) {
    // This command resets the shared globals itself, because it parses with its own table that
    // adds -force.
    g_device_name = nullptr;
    g_force = 0;
    g_status = nullptr;
    const kro_t_argt table[] = {
        {"<device_name>", KRO_T_ARGV_STRING, nullptr, &g_device_name},
        {"-force", KRO_T_ARGV_CONSTANT, KRO_T_FLAG, &g_force},
        {"-status", KRO_T_ARGV_STRING, nullptr, &g_status},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!kro_t_prepare(&argc, argv, table, &g_status, &expected, &result))
        return result;
    return kro_t_check_result(kro_set_mode_dev(kro_t_fd, g_device_name, g_force), expected);
}

int kro_t_describe_dev(int argc, char **argv) {
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!prepare_device_name(&argc, argv, &expected, &result))
        return result;
    return kro_t_check_result(kro_describe_dev(kro_t_fd, g_device_name, stderr), expected);
}

int kro_t_name_to_density(int argc, char **argv) {
    char *density_string = nullptr;
    const kro_t_argt table[] = {
        {"<density_string>", KRO_T_ARGV_STRING, nullptr, &density_string},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int result = 0;
    if (!kro_t_prepare_plain(&argc, argv, table, &result))
        return result;
    const int density = kro_name_to_density(kro_t_fd, density_string);
    // The density is printed before the check, so a failed lookup's value appears too; the result
    // is judged against KRO_SUCCESS, since this command takes no -status.
    std::fprintf(stdout, "Resulting density %d\n", density);
    return kro_t_check_result(density, KRO_SUCCESS);
}

int kro_t_chall(int argc, char **argv) {
    char *user = nullptr;
    char *group = nullptr;
    int mode = 0;
    g_status = nullptr;
    const kro_t_argt table[] = {
        {"<uid>", KRO_T_ARGV_STRING, nullptr, &user},
        {"<gid>", KRO_T_ARGV_STRING, nullptr, &group},
        {"<mode>", KRO_T_ARGV_INT, nullptr, &mode},
        {"-status", KRO_T_ARGV_STRING, nullptr, &g_status},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!kro_t_prepare(&argc, argv, table, &g_status, &expected, &result))
        return result;
    // The group is looked up before the user, so when both names are unknown only the group is
    // reported; either failure counts an error and returns 0 without calling kro_chall.
    const struct group *gr = ::getgrnam(group);
    if (gr == nullptr) {
        std::fprintf(stderr, "could not find group %s\n", group);
        kro_t_count_error();
        return 0;
    }
    const gid_t gid = gr->gr_gid;
    const struct passwd *pw = ::getpwnam(user);
    if (pw == nullptr) {
        std::fprintf(stderr, "could not find user %s\n", user);
        kro_t_count_error();
        return 0;
    }
    // The looked-up user and group IDs are passed to kro_chall as int.
    return kro_t_check_result(
        kro_chall(kro_t_fd, static_cast<int>(pw->pw_uid), static_cast<int>(gid), mode), expected);
}

int kro_t_list_supported(int argc, char **argv) {
    char *filename = nullptr;
    const kro_t_argt table[] = {
        {"-filename", KRO_T_ARGV_STRING, nullptr, &filename},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int result = 0;
    if (!kro_t_prepare_plain(&argc, argv, table, &result))
        return result;
    // The list goes to standard error unless -filename names a file; a file that cannot be opened
    // ends the command with 1.
    CommandStream out(stderr);
    if (filename != nullptr && !out.open(filename, "w", kCouldNotOpenFile))
        return 1;
    return kro_t_check_result(kro_list_supported(out.get()), KRO_SUCCESS);
}
