/* kro: system identification and supported-drive table lookup. */
#ifndef KRO_LOOKUP_H
#define KRO_LOOKUP_H

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the system-name buffer, of the name buffers of the lookup and of
 * each scratch area that receives a parsed name value. Names of this length
 * or longer are refused. */
#define KRO_NAME_BUF_SIZE 512

/* One parsed name value: an int, or the text of a "%s" conversion. */
typedef union kro_scratch {
    int n;
    char s[KRO_NAME_BUF_SIZE];
} kro_scratch;

/* "sysname+release.version" of the running kernel, in a buffer of the
 * calling thread that each of its calls rebuilds. */
char *kro_get_os(void);
char *kro_make_os_name(const char *sys, const char *release, const char *version);

/* 1 when s1 and s2 agree, ignoring case, up to the end of the shorter. */
int kro_matches(const char *s1, const char *s2);

/* The real drive id behind an alias, or s1 itself. */
const char *kro_unalias(const char *s1);

/* The last two path components of p (after its second-to-last '/'), or p
 * whole when it has fewer than two '/'. */
char *kro_find_last_part(const char *p);

/* Index of the first devtable entry whose system and drive-id prefixes fit
 * and whose name format parses basename, or -1. The parsed values land in
 * p1, p2, p3, each a kro_scratch (or at least KRO_NAME_BUF_SIZE bytes). */
int kro_findslot(const char *basename, const char *os, const char *drivid, void *p1, void *p2,
                 void *p3);

/* Canonical base name of any accepted device name, newly allocated (the
 * caller frees it); NULL when no entry of the system accepts the name. */
char *kro_strip_to_basename(const char *basename, const char *os);

#ifdef __cplusplus
}
#endif

#endif
