/* Reads at the end of the recorded data, as the tape driver and the drive
 * report it: after a file mark, after data that ends without one, on a
 * blank tape, and into a buffer smaller than the block. The tapes are
 * written through the generic-SCSI node, so that no file mark is added. */
#include "probe.h"

static unsigned char buffer[65536];

/* Writes one block of `length` bytes, or a file mark for 0, through SCSI. */
static void put(kro_descriptor d, int length, int serial) {
    if (length == 0) {
        probe_report("write file mark", probe_scsi(d, "write filemarks", 0x10, 0, 1, NULL, 0));
        return;
    }
    unsigned char *b = probe_block(length, serial);
    probe_report("write block", probe_scsi(d, "write", 0x0A, 0, length, b, 1));
    free(b);
}

static void read_block(kro_descriptor d, int length) {
    char what[32];
    snprintf(what, sizeof what, "read %d", length);
    probe_report(what, kro_read(d, buffer, length));
    probe_position(d);
}

/* One case: the tape of drive 0 (block lengths, 0 for a file mark), then
 * reads of `read_length` bytes from its beginning. */
struct tape_case {
    const char *title;
    int objects[4];
    int nobjects;
    int read_length;
    int reads;
};

static const struct tape_case cases[] = {
    {"blank tape from the beginning", {0}, 0, 65536, 2},
    {"data that ends without a file mark", {1024, 2048}, 2, 65536, 3},
    {"data, one file mark, end of data", {1024, 0}, 2, 65536, 4},
    {"a double file mark in the middle", {1024, 0, 0, 512}, 4, 65536, 5},
    {"a buffer smaller than the block", {4096, 512, 0}, 3, 1024, 3},
};

int main(void) {
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        const struct tape_case *c = &cases[k];
        printf("== %s\n", c->title);
        kro_descriptor d = probe_open("/dev/nst0", 0);
        probe_report("rewind", kro_rewind(d));
        for (int i = 0; i < c->nobjects; ++i)
            put(d, c->objects[i], i);
        probe_report("rewind", kro_rewind(d));
        for (int i = 0; i < c->reads; ++i)
            read_block(d, c->read_length);
        kro_close(d);
    }
    return 0;
}
