/* Shared by the real-kernel case programs: one line per library call with
 * its result, the library code by name, and the position bookkeeping, in a
 * form that is the same on a virtual drive and on the kernel's drivers. */
#ifndef KRO_KERNEL_PROBE_H
#define KRO_KERNEL_PROBE_H

#include <kro.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Prints "what -> result CODE". */
static inline int probe_report(const char *what, int result) {
    int code = KRO_SUCCESS;
    kro_get_error(&code);
    printf("%s -> %d %s\n", what, result, kro_ascii_error[code]);
    return result;
}

/* Prints the descriptor's position as kro_get_position gives it. */
static inline void probe_position(kro_descriptor d) {
    int file = -9, block = -9;
    const int known = kro_get_position(d, &file, &block);
    printf("  position %d/%d%s\n", file, block, known < 0 ? " unknown" : "");
}

/* A block of `length` bytes that tells its serial number and every byte
 * place apart. */
static inline unsigned char *probe_block(int length, int serial) {
    unsigned char *b = (unsigned char *)malloc((size_t)length);
    if (b == NULL) {
        fprintf(stderr, "out of memory for a %d-byte block\n", length);
        exit(2);
    }
    for (int i = 0; i < length; ++i)
        b[i] = (unsigned char)((i * 7 + serial * 131 + i / 256) % 251);
    return b;
}

/* Writes probe_block(length, serial) and prints "write LENGTH -> result
 * CODE". */
static inline int probe_write_block(kro_descriptor d, int length, int serial) {
    unsigned char *b = probe_block(length, serial);
    char what[32];
    snprintf(what, sizeof what, "write %d", length);
    const int result = probe_report(what, kro_write(d, b, length));
    free(b);
    return result;
}

/* Reads one block into `in` (room for `room` bytes) and prints
 * "read -> COUNT same bytes" when it is probe_block(length, serial), or
 * "read -> COUNT DIFFERENT". */
static inline int probe_read_same(kro_descriptor d, unsigned char *in, int room, int length,
                                  int serial) {
    const int got = kro_read(d, in, room);
    unsigned char *b = probe_block(length, serial);
    printf("read -> %d %s\n", got,
           got == length && memcmp(in, b, (size_t)got) == 0 ? "same bytes" : "DIFFERENT");
    free(b);
    return got;
}

/* Opens a drive by its tape node through the generic Linux entry. */
static inline kro_descriptor probe_open(const char *node, int rdonly) {
    kro_descriptor d = kro_open_logical(node, kro_get_os(), "", rdonly);
    if (d == NULL) {
        fprintf(stderr, "cannot open %s: %s\n", node, kro_get_error(NULL));
        exit(2);
    }
    return d;
}

/* One 6-byte command through the drive's generic-SCSI node, outside the
 * library's bookkeeping: the tape changes without the library knowing. */
static inline int probe_scsi(kro_descriptor d, const char *what, unsigned char op,
                             unsigned char byte1, int length, unsigned char *data, int iswrite) {
    unsigned char cdb[6] = {op, byte1, 0, 0, 0, 0};
    kro_set_transfer_length(cdb, length);
    return kro_do_scsi_command(d, what, cdb, 6, data, iswrite || data != NULL ? length : 0, 120,
                               iswrite);
}

#endif
