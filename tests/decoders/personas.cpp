// Lists the drive models of the virtual drive, one key a line, for the
// decoder comparison to go through all of them.
#include <cstdio>

#include "vdrive/persona.h"

int main() {
    for (const kro::vdrive::Persona &p : kro::vdrive::persona_table())
        std::printf("%s\n", p.key);
    return 0;
}
