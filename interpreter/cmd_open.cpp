// Opening a drive by its device name, the drive identifying itself.
#include "handlers.h"
#include "simple_command.h"

int kro_t_open(int argc, char **argv) {
    char *basename = nullptr;
    int readonly = 0;
    char *status = nullptr;
    const kro_t_argt table[] = {
        {"[basename]", KRO_T_ARGV_STRING, nullptr, &basename},
        {"-readonly", KRO_T_ARGV_CONSTANT, KRO_T_FLAG, &readonly},
        {"-status", KRO_T_ARGV_STRING, nullptr, &status},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int expected = KRO_SUCCESS;
    int result = 0;
    if (!kro_t_prepare(&argc, argv, table, &status, &expected, &result))
        return result;
    // A basename that cannot be chosen ends the command with 1 before the current drive is
    // touched.
    const char *name = kro_t_choose_basename(basename);
    if (name == nullptr)
        return 1;
    // The current drive is closed before the new open; kro_t_take_opened then takes kro_open's
    // result, judged against -status.
    kro_t_close_current();
    return kro_t_take_opened(kro_open(name, readonly), expected);
}
