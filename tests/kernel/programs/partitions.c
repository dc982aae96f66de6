/* The partition round trip: two partitions made through the Medium
 * Partition mode page, a block written in each, and locating from one to
 * the other reads back what each holds. The sizes are left out (the rig's
 * drive counts them in its own units); the blocks carry their number in
 * their first four bytes only, which is all the rig's drive keeps. The tape
 * is made one partition again at the end. */
#include "probe.h"

enum { kLength = 1024 };

static void show_table(kro_descriptor d, kro_partbuf t) {
    if (probe_report("get partitions", kro_get_partitions(d, t)) >= 0)
        printf("  %d additional of %d allowed\n", kro_extract_nparts(t), kro_extract_maxparts(t));
}

/* The result of a successful write is the length of the drive's page, which
 * differs between drives: only success is shown. */
static void write_table(kro_descriptor d, kro_partbuf t, const char *what) {
    const int r = kro_write_partitions(d, t);
    probe_report(what, r < 0 ? r : 0);
}

static void write_numbered(kro_descriptor d, int number) {
    unsigned char b[kLength] = {0};
    memcpy(b, &number, sizeof number);
    char what[32];
    snprintf(what, sizeof what, "write block %d", number);
    probe_report(what, kro_write(d, b, kLength));
}

static void read_numbered(kro_descriptor d) {
    unsigned char b[2 * kLength] = {0};
    const int r = probe_report("read", kro_read(d, b, sizeof b));
    int number = -1;
    memcpy(&number, b, sizeof number);
    if (r > 0)
        printf("  block %d\n", number);
}

static void locate(kro_descriptor d, int block, int part) {
    char what[48];
    snprintf(what, sizeof what, "locate to block %d of partition %d", block, part);
    probe_report(what, kro_locate_part(d, block, part));
    printf("  partition %d\n", kro_cur_part(d));
    probe_position(d);
}

int main(void) {
    kro_descriptor d = probe_open("/dev/nst0", 0);
    d->flags &= ~KRO_FLAG_VERIFY_EOFS;
    probe_report("rewind", kro_rewind(d));
    kro_partbuf t = kro_alloc_parts();
    show_table(d, t);

    const long whole = kro_extract_part_size(t, 0);
    kro_set_nparts(t, 1);
    kro_set_part_size(t, 0, whole / 2);
    kro_set_part_size(t, 1, whole / 4);
    write_table(d, t, "write partitions");
    show_table(d, t);

    locate(d, 0, 0);
    write_numbered(d, 100);
    locate(d, 0, 1);
    write_numbered(d, 200);
    write_numbered(d, 201);
    locate(d, 0, 0);
    read_numbered(d);
    read_numbered(d);
    locate(d, 1, 1);
    read_numbered(d);
    locate(d, 0, 1);
    read_numbered(d);
    probe_position(d);
    probe_report("skip partition back", kro_skip_part(d, -1));
    printf("  partition %d\n", kro_cur_part(d));

    kro_set_nparts(t, 0);
    kro_set_part_size(t, 0, whole);
    write_table(d, t, "one partition again");
    show_table(d, t);
    kro_free_parts(t);
    probe_report("close", kro_close(d));
    return 0;
}
