// Names of the label types, by type number.
#include "kro/labels.h"

// clang-format off
const char *kro_label_type_names[KRO_MAX_HEADER + 1] = {
    "KRO_ANSI_HEADER",
    "KRO_TXL_HEADER",
    "KRO_TAR_HEADER",
    "KRO_CPIO_HEADER",
    "KRO_UNKNOWN_HEADER",
    "KRO_BLANK_HEADER",
    "KRO_DONTCHECK_HEADER",
    "KRO_MAX_HEADER",
};
// clang-format on
