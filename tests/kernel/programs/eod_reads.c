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

/* A fresh descriptor on the rewound tape of drive 0 holding `objects`. */
static kro_descriptor tape(const char *title, const int *objects, int n) {
    printf("== %s\n", title);
    kro_descriptor d = probe_open("/dev/nst0", 0);
    probe_report("rewind", kro_rewind(d));
    for (int i = 0; i < n; ++i)
        put(d, objects[i], i);
    probe_report("rewind", kro_rewind(d));
    return d;
}

int main(void) {
    {
        kro_descriptor d = tape("blank tape from the beginning", NULL, 0);
        read_block(d, 65536);
        read_block(d, 65536);
        kro_close(d);
    }
    {
        const int objects[] = {1024, 2048};
        kro_descriptor d = tape("data that ends without a file mark", objects, 2);
        read_block(d, 65536);
        read_block(d, 65536);
        read_block(d, 65536);
        kro_close(d);
    }
    {
        const int objects[] = {1024, 0};
        kro_descriptor d = tape("data, one file mark, end of data", objects, 2);
        read_block(d, 65536);
        read_block(d, 65536);
        read_block(d, 65536);
        read_block(d, 65536);
        kro_close(d);
    }
    {
        const int objects[] = {1024, 0, 0, 512};
        kro_descriptor d = tape("a double file mark in the middle", objects, 4);
        for (int i = 0; i < 5; ++i)
            read_block(d, 65536);
        kro_close(d);
    }
    {
        const int objects[] = {4096, 512, 0};
        kro_descriptor d = tape("a buffer smaller than the block", objects, 3);
        read_block(d, 1024);
        read_block(d, 1024);
        read_block(d, 1024);
        kro_close(d);
    }
    return 0;
}
