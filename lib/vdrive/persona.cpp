/*
 * Finds persona_table() rows either by key or by a stored index, using the first row when the
 * index is out of range.
 */
#include "vdrive/persona.h"

#include <cstring>

namespace kro::vdrive {

const Persona *find_persona(const char *key) {
    for (const Persona &p : persona_table())
        if (std::strcmp(p.key, key) == 0)
            return &p;
    return nullptr;
}

const Persona &persona_at(uint32_t index) {
    auto table = persona_table();
    return index < table.size() ? table[index] : table[0];
}

} // namespace kro::vdrive
