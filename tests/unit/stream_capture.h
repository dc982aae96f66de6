// What a function prints on a stream, for tests of text reports.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kro::testing {

// Runs print with a memory stream and returns what it wrote there.
template <class F> std::string printed(F print) {
    char *text = nullptr;
    std::size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    print(f);
    std::fclose(f);
    std::string out(text, size);
    std::free(text);
    return out;
}

} // namespace kro::testing
