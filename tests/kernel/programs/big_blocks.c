/* Blocks of the sizes tapes are written with, through the tape driver and
 * through the generic-SCSI route (every operation sent as a SCSI command),
 * written, read back and compared byte for byte, with the positions. */
#include "probe.h"

static const int sizes[] = {512, 32768, 65536, 262144, 1048576};
enum { nsizes = sizeof sizes / sizeof sizes[0], largest = 1048576 };

static void round_trip(const char *route, long scsi_ops) {
    printf("== %s\n", route);
    kro_descriptor d = probe_open("/dev/nst0", 0);
    d->scsi_ops |= scsi_ops;
    probe_report("rewind", kro_rewind(d));
    for (int i = 0; i < nsizes; ++i)
        probe_write_block(d, sizes[i], i);
    probe_report("write file mark", kro_writefm(d));
    probe_position(d);
    probe_report("rewind", kro_rewind(d));
    unsigned char *in = probe_block(largest, 0);
    for (int i = 0; i < nsizes; ++i)
        probe_read_same(d, in, largest, sizes[i], i);
    probe_position(d);
    probe_report("skip back 2 blocks", kro_skip_rec(d, -2));
    probe_position(d);
    printf("read -> %d\n", kro_read(d, in, largest));
    probe_report("skip over the file mark", kro_skip_fm(d, 1));
    probe_position(d);
    probe_report("read", kro_read(d, in, largest));
    probe_position(d);
    free(in);
    kro_close(d);
}

int main(void) {
    round_trip("through the tape driver", 0);
    round_trip("through SCSI", KRO_OP_READ | KRO_OP_WRITE | KRO_OP_WRITEFM | KRO_OP_SKIPREC |
                                   KRO_OP_SKIPFM | KRO_OP_REWIND | KRO_OP_RSKIPREC |
                                   KRO_OP_RSKIPFM);
    return 0;
}
