/* A plain C user of the installed library. */
#include <kro.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    /* The test expects the rewinding node /dev/st0 to come back as /dev/nst0; the string is
       allocated for the caller, who frees it. */
    char *base = kro_strip_to_basename("/dev/st0", "Linux+6.1.0.#1");
    if (base == NULL || strcmp(base, "/dev/nst0") != 0) {
        fprintf(stderr, "kro_strip_to_basename gave %s\n", base ? base : "NULL");
        return 1;
    }
    free(base);

    int code = -1;
    /* A NULL descriptor is expected to be recorded as KRO_EFAULT, with a message built from the
       operation text. */
    kro_translate_error(NULL, KRO_OPN_READ, "a read() system call", -1, "kro_read", 1);
    const char *msg = kro_get_error(&code);
    if (code != KRO_EFAULT ||
        strcmp(msg, "a read() system call called with NULL kro_descriptor\n") != 0) {
        fprintf(stderr, "kro_get_error gave %d: %s", code, msg);
        return 1;
    }
    /* The code read back indexes the library's table of code names. */
    printf("%s", kro_ascii_error[code]);
    return 0;
}
