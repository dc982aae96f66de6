/* The C side of the Python package's benchmark: writes BLOCKS blocks of
 * 256 KiB to /dev/nst0 (a virtual drive, KRO_VDRIVE), rewinds and reads them
 * back, and prints the seconds each pass took: "write SECONDS" and
 * "read SECONDS". */
#include <kro.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { BLOCK = 256 * 1024 };

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int fail(const char *what) {
    int code = 0;
    fprintf(stderr, "%s: %s", what, kro_get_error(&code));
    return 1;
}

int main(int argc, char **argv) {
    const int blocks = argc > 1 ? atoi(argv[1]) : 256;
    static unsigned char block[BLOCK];
    memset(block, 0x5a, sizeof block);

    kro_descriptor d = kro_open("/dev/nst0", 0);
    if (d == NULL)
        return fail("open");
    if (kro_rewind(d) < 0)
        return fail("rewind");
    double start = now();
    for (int i = 0; i < blocks; ++i)
        if (kro_write(d, block, BLOCK) != BLOCK)
            return fail("write");
    printf("write %.6f\n", now() - start);
    if (kro_writefm(d) < 0 || kro_rewind(d) < 0)
        return fail("rewind");
    start = now();
    for (int i = 0; i < blocks; ++i)
        if (kro_read(d, block, BLOCK) != BLOCK)
            return fail("read");
    printf("read %.6f\n", now() - start);
    return kro_close(d) < 0 ? fail("close") : 0;
}
