// Commands about error reporting itself: show the library's last error, set
// its message, and show or set the number of unexpected results tolerated.
#include "handlers.h"

int kro_t_get_error(int, char **) {
    int code = KRO_SUCCESS;
    const char *message = kro_get_error(&code);
    std::fprintf(stderr, "Error: %s Error String: %s \n", kro_t_code_name(code), message);
    return 0;
}

int kro_t_eprintf(int argc, char **argv) {
    char *err_string = nullptr;
    const kro_t_argt table[] = {
        {"<err_string>", KRO_T_ARGV_STRING, nullptr, &err_string},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int result = 0;
    if (!kro_t_prepare_plain(&argc, argv, table, &result))
        return result;
    // The text is the message itself, never a format.
    kro_eprintf("%s", err_string);
    return 0;
}

int kro_t_max_errors(int argc, char **argv) {
    int maxerror = -1;
    const kro_t_argt table[] = {
        {"[maxerror]", KRO_T_ARGV_INT, nullptr, &maxerror},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int result = 0;
    if (!kro_t_prepare_plain(&argc, argv, table, &result))
        return result;
    if (maxerror == -1)
        std::fprintf(stderr, "Current maximum number of errors is : %d\n", kro_t_max_error);
    else
        kro_t_max_error = maxerror;
    return 0;
}
