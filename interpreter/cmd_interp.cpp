// Commands for the interpreter itself: the date, echoing text and the
// library's and the interpreter's debug levels.
#include "handlers.h"

#include <ctime>

int kro_t_date(int, char **) {
    std::time_t now = std::time(nullptr);
    // asctime's text already ends in a newline, so fputs prints the date as one full line.
    std::fputs(std::asctime(std::localtime(&now)), stderr);
    return 0;
}

int kro_t_echo(int argc, char **argv) {
    char *mystring = nullptr;
    const kro_t_argt table[] = {
        {"<mystring>", KRO_T_ARGV_STRING, nullptr, &mystring},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int result = 0;
    // When parsing ends the command, the helper's result is returned and nothing is echoed.
    if (!kro_t_prepare_plain(&argc, argv, table, &result))
        return result;
    std::fprintf(stderr, "%s\n", mystring);
    return 0;
}

int kro_t_debug_level(int argc, char **argv) {
    // -1 stands for no level given and only prints both levels, so this command cannot set a level
    // of -1.
    int level = -1;
    int test = 0;
    const kro_t_argt table[] = {
        {"[level]", KRO_T_ARGV_INT, nullptr, &level},
        {"-test", KRO_T_ARGV_CONSTANT, KRO_T_FLAG, &test},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int result = 0;
    if (!kro_t_prepare_plain(&argc, argv, table, &result))
        return result;
    if (level == -1) {
        std::fprintf(stderr, "Current kro debug level is: %d\n", kro_debug);
        std::fprintf(stderr, "Current test debug level is: %d\n", kro_t_debug);
    } else if (test) {
        kro_t_debug = level;
    } else {
        kro_debug = level;
    }
    return 0;
}
