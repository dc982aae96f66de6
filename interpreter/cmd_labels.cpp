// Volume commands: verifying and writing volume labels, and clearing a
// latched unrecovered error so that the volume can be used again.
#include "handlers.h"
#include "simple_command.h"

#include <strings.h>

namespace {

char *g_type;
char *g_label;
char *g_status;

// The label type named by text (ignoring case); KRO_ANSI_HEADER when no
// type is given, -1 for an unknown name.
int label_type(const char *text) {
    if (text == nullptr)
        return KRO_ANSI_HEADER;
    for (int type = 0; type < KRO_MAX_HEADER; ++type)
        if (strcasecmp(kro_label_type_names[type], text) == 0)
            return type;
    std::fprintf(stderr, "%s is an invalid type.\n", text);
    return -1;
}

// Parses a label command and resolves its type; false with *result set
// when the operation is not to run.
bool prepare_label(int *argc, char **argv, const kro_t_argt *table, int *expected, int *type,
                   int *result) {
    if (!kro_t_prepare(argc, argv, table, &g_status, expected, result))
        return false;
    *type = label_type(g_type);
    *result = 1;
    return *type >= 0;
}

} // namespace

int kro_t_verify_vol_label(int argc, char **argv) {
    int timeout = 0;
    int readonly = 0;
    g_type = nullptr;
    g_label = nullptr;
    g_status = nullptr;
    const kro_t_argt table[] = {
        {"-type", KRO_T_ARGV_STRING, nullptr, &g_type},
        {"-label", KRO_T_ARGV_STRING, nullptr, &g_label},
        {"-timeout", KRO_T_ARGV_INT, nullptr, &timeout},
        {"-readonly", KRO_T_ARGV_INT, nullptr, &readonly},
        {"-status", KRO_T_ARGV_STRING, nullptr, &g_status},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int expected = KRO_SUCCESS;
    int type = KRO_ANSI_HEADER;
    int result = 0;
    if (!prepare_label(&argc, argv, table, &expected, &type, &result))
        return result;
    return kro_t_check_result(kro_verify_vol_label(kro_t_fd, type, g_label, timeout, readonly),
                              expected);
}

int kro_t_write_vol_label(int argc, char **argv) {
    g_type = nullptr;
    g_label = nullptr;
    g_status = nullptr;
    const kro_t_argt table[] = {
        {"-type", KRO_T_ARGV_STRING, nullptr, &g_type},
        {"-label", KRO_T_ARGV_STRING, nullptr, &g_label},
        {"-status", KRO_T_ARGV_STRING, nullptr, &g_status},
        {nullptr, KRO_T_ARGV_END, nullptr, nullptr},
    };
    int expected = KRO_SUCCESS;
    int type = KRO_ANSI_HEADER;
    int result = 0;
    if (!prepare_label(&argc, argv, table, &expected, &type, &result))
        return result;
    return kro_t_check_result(kro_write_vol_label(kro_t_fd, type, g_label), expected);
}

int kro_t_clear_unrecovered(int argc, char **argv) {
    return kro_t_plain_command(argc, argv, kro_clear_unrecovered);
}
