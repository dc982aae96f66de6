// The hex dump of the SCSI printouts.
#include <algorithm>
#include <cstdio>

#include "kro/scsi_utils.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kMaxBlanks = 4;
constexpr int kMaxIndent = 8;

bool printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

} // namespace

// Prints each byte to stdout as two upper-case hex digits, nperline to a line. A non-zero `space`
// puts blanks after each byte. `ascii` 1 follows each full line with a tab and its printable
// characters. `ascii` above 1 indents every line after the first by ascii-1 blanks, at most 8.
extern "C" void hprint(const unsigned char *s, int n, int nperline, int space, int ascii) {
    if (s == nullptr || n <= 0)
        return;
    // A line length below one would never end a line: the bytes share one.
    if (nperline < 1)
        nperline = n;
    // Each byte gets `blanks` blanks and every fourth byte one more, capped at 4: space 1 gives 1,
    // 1, 1, 2.
    const int blanks = std::clamp(space, 0, kMaxBlanks);
    int line_start = 0;
    for (int i = 0; i < n; ++i) {
        std::putchar(kHexDigits[s[i] >> 4]);
        std::putchar(kHexDigits[s[i] & 0x0F]);
        if (space != 0) {
            const int after = std::min(blanks + ((i + 1) % 4 == 0 ? 1 : 0), kMaxBlanks);
            for (int b = 0; b < after; ++b)
                std::putchar(' ');
        }
        // Only a full line ends here, so a partial last line never gets its ASCII column.
        if ((i + 1) % nperline != 0)
            continue;
        if (ascii == 1) {
            std::putchar('\t');
            for (int k = line_start; k <= i; ++k)
                std::putchar(printable(s[k]) ? s[k] : '.');
        }
        std::putchar('\n');
        line_start = i + 1;
        if (ascii > 1 && i + 1 < n)
            for (int b = 0; b < std::min(ascii - 1, kMaxIndent); ++b)
                std::putchar(' ');
    }
    // A partial last line is closed only when spacing is on; without spacing the output stops
    // after its last digit.
    if (space != 0 && n % nperline != 0)
        std::putchar('\n');
}
