// Result codes of the route and ARP functions: names, texts and the mapping
// from the kernel's error numbers.
#include <cerrno>

#include "hoproute.h"
#include "hoproute_internal.h"

namespace kro::native {

// clang-format off
const HoprouteConstant hoproute_constants[] = {
  { "OK",                  kHoprouteOk                  },
  { "IllegalExecution",    kHoprouteIllegalExecution    },
  { "RSOpenFailure",       kHoprouteRSOpenFailure       },
  { "NoPrivilege",         kHoprouteNoPrivilege         },
  { "SyntaxError",         kHoprouteSyntaxError         },
  { "NoHoproute2",         kHoprouteNoHoproute2         },
  { "FailedExecution",     kHoprouteFailedExecution     },
  { "FeatureNotSupported", kHoprouteFeatureNotSupported },
  { nullptr,               0                            },
};

// Indexed by result code.
const char* const hoproute_texts[] = {
  "OK: the table was changed",
  "IllegalExecution: the entry already exists, or the entry to change or delete does not exist",
  "RSOpenFailure: the routing socket could not be opened or did not answer",
  "NoPrivilege: changing the routing or ARP table needs network administration privilege",
  "SyntaxError: an address, prefix length, interface name or hardware address is malformed",
  "NoHoproute2: the next hop cannot be reached: no such interface, or no connected network holds the gateway",
  "FailedExecution: the kernel refused the change",
  "FeatureNotSupported: the change is not supported for this address family or on this system",
};

// result_for_errno searches this table in order, so the first row for an error number wins. The
// row with 0 must stay last: it ends the search and gives FailedExecution for any error number not
// listed.
const ErrnoResult hoproute_errno_results[] = {
  { EPERM,           kHoprouteNoPrivilege         },
  { EACCES,          kHoprouteNoPrivilege         },
  { EEXIST,          kHoprouteIllegalExecution    },
  { ESRCH,           kHoprouteIllegalExecution    },
  { ENOENT,          kHoprouteIllegalExecution    },
  { ENXIO,           kHoprouteIllegalExecution    },
  { ENODEV,          kHoprouteNoHoproute2         },
  { ENETUNREACH,     kHoprouteNoHoproute2         },
  { EHOSTUNREACH,    kHoprouteNoHoproute2         },
  { EOPNOTSUPP,      kHoprouteFeatureNotSupported },
  { EAFNOSUPPORT,    kHoprouteFeatureNotSupported },
  { EPROTONOSUPPORT, kHoprouteFeatureNotSupported },
  { ENOSYS,          kHoprouteFeatureNotSupported },
  { 0,               kHoprouteFailedExecution     },  // any other error number
};
// clang-format on

static_assert(sizeof hoproute_texts / sizeof hoproute_texts[0] == kHoprouteFeatureNotSupported + 1);

// The static_assert holds hoproute_texts to one text per code from kHoprouteOk to
// kHoprouteFeatureNotSupported. This range test keeps the index inside that array, so a new last
// code needs both changed.
const char *errstr(int code) {
    if (code < kHoprouteOk || code > kHoprouteFeatureNotSupported)
        return nullptr;
    return hoproute_texts[code];
}

// Scans to the first matching row or to the 0 row. EEXIST stops at the third row and gives
// kHoprouteIllegalExecution. EBUSY is not listed, so it reaches the 0 row and gives
// kHoprouteFailedExecution. An error of 0 also ends there.
int result_for_errno(int error) {
    const ErrnoResult *row = hoproute_errno_results;
    while (row->error != 0 && row->error != error)
        ++row;
    return row->result;
}

} // namespace kro::native
