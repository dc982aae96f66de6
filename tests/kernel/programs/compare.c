/* Compares the tapes of two drives block by block from their beginnings:
 * lengths, bytes and file marks, until both reach blank tape. Prints one
 * line per tape file and the first difference, if any. Exit status 0 when
 * the tapes are the same. */
#include "probe.h"

enum { max_block = 1 << 20 };

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: compare NODE NODE\n");
        return 2;
    }
    kro_descriptor a = probe_open(argv[1], 1), b = probe_open(argv[2], 1);
    unsigned char *ba = probe_block(max_block, 0), *bb = probe_block(max_block, 0);
    if (kro_rewind(a) < 0 || kro_rewind(b) < 0) {
        printf("cannot rewind: %s\n", kro_get_error(NULL));
        return 1;
    }
    int file = 0, blocks = 0, same = 1;
    for (;;) {
        const int ra = kro_read(a, ba, max_block);
        int ca = KRO_SUCCESS;
        kro_get_error(&ca);
        const int rb = kro_read(b, bb, max_block);
        int cb = KRO_SUCCESS;
        kro_get_error(&cb);
        if (ra != rb || (ra < 0 && ca != cb) || (ra > 0 && memcmp(ba, bb, (size_t)ra) != 0)) {
            printf("file %d block %d differs: %d %s against %d %s\n", file, blocks, ra,
                   kro_ascii_error[ca], rb, kro_ascii_error[cb]);
            same = 0;
            break;
        }
        if (ra < 0) {
            printf("both end in %s\n", kro_ascii_error[ca]);
            break;
        }
        if (ra == 0) {
            printf("file %d: %d blocks, then a file mark\n", file, blocks);
            ++file;
            blocks = 0;
        } else {
            ++blocks;
        }
    }
    free(ba);
    free(bb);
    kro_close(a);
    kro_close(b);
    return same ? 0 : 1;
}
