// System identification, drive-id aliases and the supported-drive table
// lookup that turns any accepted device name into its canonical base name.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/utsname.h>

#include "errors/debug_print.h"
#include "kro/lookup.h"
#include "kro/table.h"
#include "table/lookup.h"

namespace {

// Every parsed value must fit a scratch area, so a name part is only
// scanned when it is shorter than one.
bool fits_name_buffer(const char *s) { return std::strlen(s) < KRO_NAME_BUF_SIZE; }

// An entry's name format with the values findslot parsed into p1, p2, p3.
void format_name(char *out, std::size_t size, const char *format, const void *p1, const void *p2,
                 const void *p3) {
    kro::table::format_device_name(out, size, format, *static_cast<const kro_scratch *>(p1),
                                   *static_cast<const kro_scratch *>(p2),
                                   *static_cast<const kro_scratch *>(p3));
}

// The most drives st numbers: its minor numbers keep three of their 20
// bits for the mode and the no-rewind bit.
constexpr int kMaxNodeNumber = (1 << 17) - 1;
// Digits a number of a name is read with: enough for every node number,
// few enough that no reading overflows an int.
constexpr char kNumberWidth[] = "6";

// The entry's scan format with a width on every number it reads; which of
// its values are numbers (true) or text.
void scan_format(const char *in, char *out, std::size_t size, bool numbers[3]) {
    std::string format;
    int value = 0;
    for (const char *c = in; *c != '\0'; ++c) {
        format += *c;
        if (*c != '%')
            continue;
        if (c[1] == '%') {
            format += *++c;
            continue;
        }
        const bool kept = c[1] != '*';
        if (kept && c[1] == 'd')
            format += kNumberWidth;
        if (kept && value < 3) {
            const char *conversion = c + 1;
            while (std::isdigit(static_cast<unsigned char>(*conversion)))
                ++conversion;
            numbers[value++] = *conversion == 'd';
        }
    }
    std::snprintf(out, size, "%s", format.c_str());
}

// Whether every number the name gave is one a node of the kernel can have:
// no sign, and within the numbers st gives.
bool numbers_in_range(const bool numbers[3], int nconv, const void *p1, const void *p2,
                      const void *p3) {
    const void *values[3] = {p1, p2, p3};
    for (int i = 0; i < nconv && i < 3; ++i) {
        const int n = static_cast<const kro_scratch *>(values[i])->n;
        if (numbers[i] && (n < 0 || n > kMaxNodeNumber))
            return false;
    }
    return true;
}

// Scans the name part with the entry's format; the number of values
// assigned, and which of them are numbers.
int scan_name(const kro_dev_entry &e, const char *part, void *p1, void *p2, void *p3,
              bool numbers[3]) {
    char format[KRO_NAME_BUF_SIZE];
    scan_format(e.baseconv_in, format, sizeof format, numbers);
    return std::sscanf(part, format, p1, p2, p3);
}

// Whether the name part is, whole and exactly, a name of the entry: its
// scan format printed with the parsed values, its canonical base name, or
// one of its device files (with their mode letters). The format's scan stops
// at the drive number and reads a sign, leading zeros and any run of the
// letters it skips, so without this /dev/nst1x, /dev/nst+1, /dev/nst01 or
// /dev/nnst1 would be drive 1. The scan format only counts when it reads
// each name one way: one that skips a set of letters ("%*[ns]") or reads
// one ("%[") does not tell which letters it met.
bool spelled_whole(const kro_dev_entry &e, const char *part, const void *p1, const void *p2,
                   const void *p3) {
    char name[KRO_NAME_BUF_SIZE];
    const auto spells = [&](const char *format) {
        format_name(name, sizeof name, format, p1, p2, p3);
        return std::strcmp(name, part) == 0;
    };
    const bool reads_one_way = std::strstr(e.baseconv_in, "%*") == nullptr &&
                               std::strstr(e.baseconv_in, "%[") == nullptr;
    if ((reads_one_way && spells(e.baseconv_in)) || spells(e.baseconv_out))
        return true;
    for (int r = 0; r < KRO_MAX_DEVS && e.devs[r].device_name != nullptr; ++r)
        if (spells(e.devs[r].device_name))
            return true;
    return false;
}

// The entry search. An entry fits when its format parses the name part and
// one of its device files is spelled exactly so. A name that an entry of
// the system parses but none spells is refused outright (*refused set): the
// catch-all entry, which takes any name, must not turn it into a device.
int find_slot(const kro_dev_entry *table, const char *basename, const char *os, const char *drivid,
              void *p1, void *p2, void *p3, bool *refused) {
    *refused = false;
    const char *part = kro_find_last_part(basename);
    KRO_TRACE(3, "looking at '%s' part of name\n", part);
    if (!fits_name_buffer(part))
        return -1;

    for (int i = 0; table[i].os != nullptr; ++i) {
        const kro_dev_entry &e = table[i];
        if (!kro_matches(os, e.os) || !kro_matches(drivid, e.drivid))
            continue;
        if (*refused && e.os[0] == '\0')
            continue;
        KRO_TRACE(4, "trying format \"%s\" against %s\n", e.baseconv_in, part);
        bool numbers[3] = {};
        int assigned = scan_name(e, part, p1, p2, p3, numbers);
        if (assigned != e.nconv) {
            KRO_TRACE(3, "format missed... got %d, not %d\n", assigned, e.nconv);
            continue;
        }
        if (numbers_in_range(numbers, e.nconv, p1, p2, p3) && spelled_whole(e, part, p1, p2, p3)) {
            KRO_TRACE(3, "format Matches (\"%s\" against %s)!\n", e.baseconv_in, part);
            return i;
        }
        KRO_TRACE(3, "format \"%s\" reads %s, but no device file is named so\n", e.baseconv_in,
                  part);
        *refused = true;
    }
    return -1;
}

} // namespace

namespace kro {

bool names_no_device_file(const kro_dev_entry *table, const char *name, const char *os) {
    if (name == nullptr || os == nullptr || !fits_name_buffer(name))
        return false;
    kro_scratch p1{}, p2{}, p3{};
    bool refused = false;
    return find_slot(table, name, os, "", &p1, &p2, &p3, &refused) < 0 && refused;
}

} // namespace kro

extern "C" char *kro_make_os_name(const char *sys, const char *release, const char *version) {
    // Each thread has its own name, valid until its next call.
    thread_local char os_name[KRO_NAME_BUF_SIZE];
    std::snprintf(os_name, sizeof os_name, "%s+%s.%s", sys, release, version);
    return os_name;
}

extern "C" char *kro_get_os(void) {
    struct utsname u {};
    if (uname(&u) != 0)
        return kro_make_os_name("", "", "");
    return kro_make_os_name(u.sysname, u.release, u.version);
}

extern "C" int kro_matches(const char *s1, const char *s2) {
    KRO_TRACE(4, "Matching '%s' against '%s'\n", s1, s2);
    int result = 1;
    for (const char *a = s1, *b = s2; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b))) {
            result = 0;
            break;
        }
    }
    KRO_TRACE(4, "Returning %d\n", result);
    return result;
}

extern "C" const char *kro_unalias(const char *s1) {
    for (const kro_id_alias *a = kro_alias_table; a->alias != nullptr; ++a)
        if (kro_matches(a->alias, s1))
            return a->real;
    return s1;
}

extern "C" char *kro_find_last_part(const char *p) {
    const char *last = std::strrchr(p, '/');
    if (last == nullptr)
        return const_cast<char *>(p);
    for (const char *q = last; q > p;) {
        --q;
        if (*q == '/')
            return const_cast<char *>(q + 1);
    }
    return const_cast<char *>(p);
}

int kro::table::findslot(const kro_dev_entry *table, const char *basename, const char *os,
                         const char *drivid, void *p1, void *p2, void *p3) {
    KRO_TRACE(4, "Entering: kro_findslot %s %s %s\n", basename, os, drivid);
    bool refused = false;
    return find_slot(table, basename, os, drivid, p1, p2, p3, &refused);
}

extern "C" int kro_findslot(const char *basename, const char *os, const char *drivid, void *p1,
                            void *p2, void *p3) {
    return kro::table::findslot(devtable, basename, os, drivid, p1, p2, p3);
}

char *kro::table::strip_to_basename(const kro_dev_entry *table, const char *basename,
                                    const char *os) {
    kro_scratch p1{}, p2{}, p3{};
    KRO_TRACE(4, "Entering: kro_strip_to_basename\n");
    if (basename == nullptr || os == nullptr || !fits_name_buffer(basename))
        return nullptr;

    char name[KRO_NAME_BUF_SIZE] = {};
    std::strcpy(name, basename);

    int slot = findslot(table, name, os, "", &p1, &p2, &p3);
    if (slot < 0)
        return nullptr;

    const char *out = table[slot].baseconv_out;
    char *part = kro_find_last_part(name);
    const std::size_t room = sizeof name - static_cast<std::size_t>(part - name);
    format_device_name(part, room, out, p1, p2, p3);
    return strdup(name);
}

extern "C" char *kro_strip_to_basename(const char *basename, const char *os) {
    return kro::table::strip_to_basename(devtable, basename, os);
}

bool kro::table::format_takes_text(const char *format) {
    return format[0] == '%' && format[1] == 's';
}

void kro::table::format_device_name(char *out, std::size_t size, const char *format,
                                    const kro_scratch &v1, const kro_scratch &v2,
                                    const kro_scratch &v3) {
    if (format_takes_text(format))
        std::snprintf(out, size, format, v1.s, v2.n, v3.n);
    else
        std::snprintf(out, size, format, v1.n, v2.n, v3.n);
}
