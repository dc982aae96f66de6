// The statistics record: allocation, storing values, sum and difference,
// the per-drive operation word and clearing the drive's counters.
#include "kro/stats.h"

#include <cctype>

#include "trace.h"

namespace {

// Case-insensitive comparison up to the end of the shorter text.
bool keys_match(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return true;
}

} // namespace

extern "C" long kro_get_stat_ops(const char *key)
{
    KRO_TRACE(4, "Entering: get_stat_ops\n");
    if (key == nullptr || *key == '\0')
        return 0;
    for (int i = 0; kro_stat_op_tab[i].key != nullptr; ++i) {
        if (keys_match(key, kro_stat_op_tab[i].key)) {
            KRO_TRACE(2, "found stat_op == %x\n", i);
            return static_cast<long>(kro_stat_op_tab[i].word);
        }
    }
    return 0;
}
