// The drive models the virtual drive can be. Data only.
#include "vdrive/persona.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vdrive/model_pages.h"

namespace kro::vdrive {

namespace {
// clang-format off
constexpr Persona kPersonas[] = {
//   key        vendor   product       rev     ver  dens  accepted densities                          min  max       mode pages                                                  parts  MB
    {"generic", "KRO",   "VDRIVE",     "0100", 2,   0x13, {0x13, 0x24, 0x25, 0x26, 0x7F, 0, 0, 0},   1,   16u << 20, kModePageCompression | kModePageConfig,                     0,     1024},
    {"partition","KRO",  "VDRIVE-P",   "0100", 2,   0x13, {0x13, 0x24, 0x25, 0x26, 0x7F, 0, 0, 0},   1,   16u << 20, kModePageCompression | kModePageConfig | kModePagePartition, 1,     1024},
};
// clang-format on
} // namespace

// The rows above (drive state files keep row indexes), with the drive
// models of personas.cpp: a model takes the place of the row with its key,
// or follows the rows when there is none.
std::span<const Persona> persona_table() {
    static const std::vector<Persona> all = [] {
        std::vector<Persona> rows(std::begin(kPersonas), std::end(kPersonas));
        for (const Persona &p : model_personas()) {
            auto same = std::find_if(rows.begin(), rows.end(), [&p](const Persona &r) {
                return std::strcmp(r.key, p.key) == 0;
            });
            if (same != rows.end())
                *same = p;
            else
                rows.push_back(p);
        }
        return rows;
    }();
    return all;
}

} // namespace kro::vdrive
