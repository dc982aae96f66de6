/* The generic-SCSI route: every tape operation sent as a SCSI command from
 * the beginning of the tape (the tape driver's own view of the position is
 * then out of date), and commands with data in and data out sent directly:
 * MODE SELECT of a block size and MODE SENSE of it, READ POSITION, and the
 * sense of a failing command, which comes with the command itself. Drive
 * identity, limits and vendor pages differ between drives and are left out. */
#include "probe.h"

static const long all_scsi = KRO_OP_READ | KRO_OP_WRITE | KRO_OP_WRITEFM | KRO_OP_SKIPREC |
                             KRO_OP_SKIPFM | KRO_OP_REWIND | KRO_OP_RSKIPREC | KRO_OP_RSKIPFM;

static unsigned char buffer[65536];

static void block_length(kro_descriptor d) {
    unsigned char sense[12] = {0};
    const int r = probe_scsi(d, "mode sense", 0x1A, 0, sizeof sense, sense, 0);
    printf("mode sense -> %d: descriptor length %d, block length %d\n", r, sense[3],
           (sense[9] << 16) | (sense[10] << 8) | sense[11]);
}

static void set_block_length(kro_descriptor d, int length) {
    /* header (4 bytes) and one block descriptor: density 0 (the current one) */
    unsigned char select[12] = {0, 0, 0x10, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    select[9] = (unsigned char)(length >> 16);
    select[10] = (unsigned char)(length >> 8);
    select[11] = (unsigned char)length;
    char what[32];
    snprintf(what, sizeof what, "mode select %d", length);
    probe_report(what, probe_scsi(d, "mode select", 0x15, 0x10, sizeof select, select, 1));
}

static void read_position(kro_descriptor d) {
    unsigned char rp[20] = {0};
    unsigned char cdb[10] = {0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int r = kro_do_scsi_command(d, "read position", cdb, 10, rp, sizeof rp, 60, 0);
    /* the block number only: the rig's drive never sets the BOP and EOP flags */
    printf("read position -> %d: block %d\n", r,
           (rp[4] << 24) | (rp[5] << 16) | (rp[6] << 8) | rp[7]);
}

int main(void) {
    kro_descriptor d = probe_open("/dev/nst0", 0);
    probe_report("rewind through the tape driver", kro_rewind(d));
    d->scsi_ops |= all_scsi;
    probe_report("rewind", kro_rewind(d));
    for (int i = 0; i < 3; ++i)
        probe_write_block(d, 2048, i);
    probe_report("write file mark", kro_writefm(d));
    probe_report("write 700", kro_write(d, buffer, 700));
    probe_report("rewind", kro_rewind(d));
    probe_report("skip 1 file mark", kro_skip_fm(d, 1));
    probe_position(d);
    read_position(d);
    probe_report("read", kro_read(d, buffer, sizeof buffer));
    probe_report("skip back 1 file mark", kro_skip_fm(d, -1));
    probe_position(d);
    probe_report("skip back 2 blocks", kro_skip_rec(d, -2));
    probe_position(d);
    read_position(d);
    probe_report("read", kro_read(d, buffer, sizeof buffer));
    probe_report("rewind", kro_rewind(d));

    /* data out, then data in */
    set_block_length(d, 1024);
    block_length(d);
    set_block_length(d, 0);
    block_length(d);

    /* A failing command carries its sense; the drive has none left after. */
    probe_report("skip 3 file marks", kro_skip_fm(d, 3));
    probe_report("rewind", kro_rewind(d));
    probe_report("space to end of data", probe_scsi(d, "space", 0x11, 0x03, 0, NULL, 0));
    probe_report("read at end of data", probe_scsi(d, "read", 0x08, 0, 512, buffer, 0));
    printf("  sense key %d, ASC/ASCQ %02x/%02x\n", kro_sensebuf[2] & 0x0f, kro_sensebuf[12],
           kro_sensebuf[13]);
    unsigned char sense[18] = {0};
    probe_report("request sense", probe_scsi(d, "request sense", 0x03, 0, sizeof sense, sense, 0));
    printf("  sense key %d, ASC/ASCQ %02x/%02x\n", sense[2] & 0x0f, sense[12], sense[13]);
    probe_report("test unit ready", probe_scsi(d, "test unit ready", 0x00, 0, 0, NULL, 0));
    kro_close(d);
    return 0;
}
