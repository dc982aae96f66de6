// The library code of each sense key: data only.
#include "kro/errors.h"
#include "scsi/sense.h"

namespace kro::sense {
/* clang-format off */
const int key_codes[16] = {
    /* 0x0 NO SENSE        */ -1,
    /* 0x1 RECOVERED ERROR */ KRO_EIO,
    /* 0x2 NOT READY       */ KRO_ENOTAPE,
    /* 0x3 MEDIUM ERROR    */ KRO_EIO,
    /* 0x4 HARDWARE ERROR  */ KRO_EIO,
    /* 0x5 ILLEGAL REQUEST */ KRO_ENOTSUPPORTED,
    /* 0x6 UNIT ATTENTION  */ KRO_ENOTSUPPORTED,
    /* 0x7 DATA PROTECT    */ KRO_EROFS,
    /* 0x8 BLANK CHECK     */ KRO_EBLANK,
    /* 0x9 vendor specific */ -1,
    /* 0xA COPY ABORTED    */ -1,
    /* 0xB ABORTED COMMAND */ -1,
    /* 0xC EQUAL           */ -1,
    /* 0xD VOLUME OVERFLOW */ -1,
    /* 0xE MISCOMPARE      */ -1,
    /* 0xF reserved        */ -1,
};
/* clang-format on */
} // namespace kro::sense
