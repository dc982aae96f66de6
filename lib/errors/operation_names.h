// Operation bits (scsi_ops, last_operation) by name, for traces.
#pragma once

#include <cstdint>

namespace kro {

// Room for every named bit and a hexadecimal rest.
struct OperationNames {
    char text[192];
};

// The names of the bits set in `bits`, joined by '|' ("read|write"); bits
// without a name follow as one hexadecimal number, and an empty set is
// "none".
OperationNames operation_names(std::int64_t bits);

} // namespace kro
