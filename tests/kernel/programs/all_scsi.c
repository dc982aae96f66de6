/* The all-SCSI route as a program switches to it (kro_all_scsi) with the
 * tape driver's device already open: 32 KiB and 256 KiB blocks written,
 * read back and compared byte for byte, record skips both ways, rewinds,
 * and LOCATE to a block counted from the beginning of the tape (file marks
 * included), with the position the library keeps after each. */
#include "probe.h"

static const int sizes[] = {32768, 262144};
enum { nsizes = sizeof sizes / sizeof sizes[0], per_size = 3, largest = 262144 };

int main(void) {
    kro_descriptor d = probe_open("/dev/nst0", 0);
    probe_report("locate block 0 of a blank tape", kro_scsi_locate(d, 0));
    probe_position(d);
    probe_report("locate block 5 of a blank tape", kro_scsi_locate(d, 5));
    probe_report("rewind", kro_rewind(d));
    probe_report("all SCSI", kro_all_scsi(d));

    /* file 0: three 32 KiB blocks; file 1: three 256 KiB blocks */
    for (int s = 0; s < nsizes; ++s) {
        for (int k = 0; k < per_size; ++k)
            probe_write_block(d, sizes[s], s * per_size + k);
        probe_report("write file mark", kro_writefm(d));
    }
    probe_position(d);
    probe_report("rewind", kro_rewind(d));

    unsigned char *in = probe_block(largest, 0);
    probe_read_same(d, in, largest, sizes[0], 0);
    probe_report("skip 1 block", kro_skip_rec(d, 1));
    probe_read_same(d, in, largest, sizes[0], 2);
    probe_report("skip back 2 blocks", kro_skip_rec(d, -2));
    probe_read_same(d, in, largest, sizes[0], 1);
    probe_report("skip 1 file mark", kro_skip_fm(d, 1));
    probe_read_same(d, in, largest, sizes[1], 3);
    probe_report("skip 1 block", kro_skip_rec(d, 1));
    probe_read_same(d, in, largest, sizes[1], 5);
    probe_report("skip back 1 block", kro_skip_rec(d, -1));
    probe_read_same(d, in, largest, sizes[1], 5);
    probe_position(d);

    /* Block 5 is the second 256 KiB block: three blocks and a file mark
     * stand before it. */
    probe_report("locate block 5", kro_scsi_locate(d, 5));
    probe_position(d);
    probe_read_same(d, in, largest, sizes[1], 4);
    probe_report("locate block 0", kro_scsi_locate(d, 0));
    probe_position(d);
    probe_read_same(d, in, largest, sizes[0], 0);
    probe_report("rewind", kro_rewind(d));
    probe_position(d);
    free(in);
    probe_report("close", kro_close(d));
    return 0;
}
