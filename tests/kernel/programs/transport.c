/* The SCSI transport's outcomes, one command at a time through the drive's
 * generic-SCSI node: good status with data both ways (blocks up to 1 MiB),
 * a check condition of each sense class the rig's drive can give (NO SENSE
 * with ILI for short and long blocks, with Filemark at a file mark, BLANK
 * CHECK at the end of data, ILLEGAL REQUEST), the sense kept for a short
 * REQUEST SENSE after a failed command, and the message a caller reads.
 * NOT READY and DATA PROTECT are left out: the rig's drive says 04/02 after
 * an unload and knows no write protection. */
#include "probe.h"

enum { mib = 1048576 };

static kro_descriptor drive;
static unsigned char *in;

/* Prints "WHAT -> RESULT CODE" and, after a check condition, the message
 * with the sense bytes it shows. */
static int report(const char *what, int result) {
    probe_report(what, result);
    const char *message = kro_get_error(NULL);
    if (strstr(message, "request sense data") != NULL)
        printf("  %s", message);
    return result;
}

static int command(const char *what, unsigned char op, int length, unsigned char *data,
                   int iswrite) {
    return report(what, probe_scsi(drive, what, op, 0, length, data, iswrite));
}

/* Reads with room for `room` bytes a block of `length` bytes, serial
 * `serial`; says whether the block came whole and the rest of the room
 * reads as zeros. */
static void read_block(int room, int length, int serial) {
    char what[48];
    snprintf(what, sizeof what, "read %d of a %d-byte block", room, length);
    memset(in, 0xCC, (size_t)room);
    command(what, 0x08, room, in, 0);
    unsigned char *b = probe_block(length, serial);
    const int kept = length < room ? length : room;
    int zeros = 1;
    for (int i = kept; i < room; ++i)
        zeros &= in[i] == 0;
    printf("  %s, %s\n", memcmp(in, b, (size_t)kept) == 0 ? "same bytes" : "DIFFERENT",
           zeros ? "zeros after" : "NOT ZEROS AFTER");
    free(b);
}

static void write_block(int length, int serial) {
    unsigned char *b = probe_block(length, serial);
    char what[32];
    snprintf(what, sizeof what, "write %d", length);
    command(what, 0x0A, length, b, 1);
    free(b);
}

static void request_sense(const char *what, int room) {
    unsigned char sense[18] = {0};
    const int r = report(what, probe_scsi(drive, "request sense", 0x03, 0, room,
                                          sense, 0));
    if (r >= 0)
        printf("  sense key %d, ASC/ASCQ %02X/%02X\n", sense[2] & 0x0F, sense[12], sense[13]);
}

int main(void) {
    drive = probe_open("/dev/nst0", 0);
    in = probe_block(mib, 0);
    command("rewind", 0x01, 0, NULL, 0);
    command("test unit ready", 0x00, 0, NULL, 0);
    write_block(1024, 1);
    write_block(mib, 2);
    command("write file mark", 0x10, 1, NULL, 0);
    write_block(4096, 3);
    command("rewind", 0x01, 0, NULL, 0);

    read_block(4096, 1024, 1); /* short block: ILI, positive residue */
    read_block(mib, mib, 2);
    command("read at the file mark", 0x08, 4096, in, 0);
    read_block(512, 4096, 3); /* long block: ILI, negative residue */
    command("read at the end of data", 0x08, 4096, in, 0);
    /* The failed read's sense, kept by the transport; the drive has none. */
    request_sense("request sense of 14 bytes", 14);
    request_sense("request sense of 18 bytes", 18);

    command("unknown operation code", 0x02, 0, NULL, 0);
    unsigned char limits[6] = {0};
    command("read block limits", 0x05, 6, limits, 0);
    command("rewind", 0x01, 0, NULL, 0);
    free(in);
    kro_close(drive);
    return 0;
}
