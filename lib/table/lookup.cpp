// System identification, drive-id aliases and the supported-drive table
// lookup that turns any accepted device name into its canonical base name.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/utsname.h>

#include "errors/debug_print.h"
#include "kro/lookup.h"
#include "kro/table.h"
#include "table/lookup.h"

namespace {

// Every parsed value must fit a scratch area, so a name part is only
// scanned when it is shorter than one.
bool fits_name_buffer(const char *s) { return std::strlen(s) < KRO_NAME_BUF_SIZE; }

} // namespace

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
    const char *part = kro_find_last_part(basename);
    KRO_TRACE(3, "looking at '%s' part of name\n", part);
    if (!fits_name_buffer(part))
        return -1;

    for (int i = 0; table[i].os != nullptr; ++i) {
        const kro_dev_entry &e = table[i];
        if (!kro_matches(os, e.os) || !kro_matches(drivid, e.drivid))
            continue;
        KRO_TRACE(4, "trying format \"%s\" against %s\n", e.baseconv_in, part);
        int assigned = std::sscanf(part, e.baseconv_in, p1, p2, p3);
        if (assigned == e.nconv) {
            KRO_TRACE(3, "format Matches (\"%s\" against %s)!\n", e.baseconv_in, part);
            return i;
        }
        KRO_TRACE(3, "format missed... got %d, not %d\n", assigned, e.nconv);
    }
    return -1;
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
    if (out[0] != '\0' && out[1] == 's')
        std::snprintf(part, room, out, p1.s, p2.n, p3.n);
    else
        std::snprintf(part, room, out, p1.n, p2.n, p3.n);
    return strdup(name);
}

extern "C" char *kro_strip_to_basename(const char *basename, const char *os) {
    return kro::table::strip_to_basename(devtable, basename, os);
}
