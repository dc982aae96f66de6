// Names of the operation bits, and their composition for traces.
#include "errors/operation_names.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "kro/types.h"

namespace kro {

namespace {

// Pairs one operation bit with its trace name.
struct OperationBit {
    std::int64_t bit;
    const char *name;
};

/* clang-format off */
constexpr OperationBit operation_bits[] = {
    {KRO_OP_LOCATE,      "locate"},
    {KRO_OP_READ,        "read"},
    {KRO_OP_WRITE,       "write"},
    {KRO_OP_WRITEFM,     "writefm"},
    {KRO_OP_SKIPREC,     "skiprec"},
    {KRO_OP_SKIPFM,      "skipfm"},
    {KRO_OP_REWIND,      "rewind"},
    {KRO_OP_UNLOAD,      "unload"},
    {KRO_OP_RETENSION,   "retension"},
    {KRO_OP_MODE_SELECT, "mode_select"},
    {KRO_OP_STATUS,      "status"},
    {KRO_OP_MODE_SENSE,  "mode_sense"},
    {KRO_OP_ASYNC,       "async"},
    {KRO_OP_CHALL,       "chall"},
    {KRO_OP_OPEN,        "open"},
    {KRO_OP_RSKIPREC,    "rskiprec"},
    {KRO_OP_RSKIPFM,     "rskipfm"},
};
/* clang-format on */

} // namespace

OperationNames operation_names(std::int64_t bits) {
    OperationNames out{};
    std::size_t used = 0;
    // snprintf stops at the buffer's end, so used is recomputed with strlen rather than taken from
    // the return value. That value is the untruncated length and would run past the buffer. A '|'
    // goes before every name but the first.
    auto append = [&](const char *text) {
        const int n = std::snprintf(out.text + used, sizeof out.text - used, "%s%s",
                                    used == 0 ? "" : "|", text);
        if (n > 0)
            used = std::strlen(out.text);
    };
    // The order of operation_bits sets the order of names. Clearing each named bit leaves only
    // unnamed bits for the hexadecimal rest.
    for (const OperationBit &b : operation_bits)
        if (bits & b.bit) {
            append(b.name);
            bits &= ~b.bit;
        }
    if (bits != 0) {
        char rest[24];
        // %# adds the 0x prefix. A negative input is printed through the unsigned cast as its
        // two's-complement value.
        std::snprintf(rest, sizeof rest, "%#" PRIx64, static_cast<std::uint64_t>(bits));
        append(rest);
    }
    // This is reached only when the input had no bits at all.
    if (used == 0)
        append("none");
    return out;
}

} // namespace kro
