/* Captures what a drive answers to every query kro decodes, for a decoder
 * of its own to read, and kro's statistics of the same drive.
 *
 *   decoder_capture DEVICE OUT_DIR
 *
 * First some activity: blocks written and read back, so that counters
 * move. Then in OUT_DIR, one file of ASCII hex per reply (the bytes that
 * arrived, nothing more): inquiry (standard data), vpd_80 (unit serial
 * number), mode_PP (MODE SENSE(6) of page PP with its header and block
 * descriptor), log_PP (LOG SENSE of every page the drive lists) and
 * attributes (READ ATTRIBUTE values); stats, one "NAME VALUE" line per
 * statistic kro_get_stats gave (and stats_failed, its message, when it
 * failed); compression_page, the mode page (hex) kro's compression
 * statistic comes from on this drive, the last of 0F, 10 and 20 that
 * kro's operation word asks for; partitions, kro's partition table ("N_PARTS MAX_PARTS SIZE..."
 * in megabytes) of a drive that has one; and tape_alerts, kro's TapeAlert
 * table, one "FLAG|NAME|SEVERITY|STATISTIC" line per flag. A query the
 * drive refuses leaves no file. */
#include <kro.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* 24 MiB each way: 25 megabytes, so that the units tell apart. */
enum { room = 4096, block = 131072, blocks = 192 };

static kro_descriptor drive;
static const char *out_dir;
static unsigned char reply[room];

static FILE *create(const char *name) {
    char path[512];
    snprintf(path, sizeof path, "%s/%s", out_dir, name);
    FILE *f = fopen(path, "w");
    if (f == NULL) {
        perror(path);
        exit(2);
    }
    return f;
}

static void save(const char *name, int length) {
    FILE *f = create(name);
    for (int i = 0; i < length; ++i)
        fprintf(f, "%02x%c", reply[i], i % 16 == 15 || i == length - 1 ? '\n' : ' ');
    fclose(f);
}

/* Sends a receiving command and saves what arrived; the length, or -1. */
static int query(const char *name, unsigned char *cdb, int cdb_len, int allocation) {
    memset(reply, 0, sizeof reply);
    const int got = kro_do_scsi_command(drive, name, cdb, cdb_len, reply, allocation, 10, 0);
    if (got <= 0)
        return -1;
    save(name, got);
    return got;
}

static void activity(void) {
    unsigned char *data = malloc(block);
    if (data == NULL)
        exit(2);
    for (int i = 0; i < block; ++i)
        data[i] = (unsigned char)(i * 7 + i / 251);
    if (kro_rewind(drive) < 0)
        goto failed;
    for (int i = 0; i < blocks; ++i)
        if (kro_write(drive, data, block) != block)
            goto failed;
    if (kro_writefm(drive) < 0 || kro_rewind(drive) < 0)
        goto failed;
    for (int i = 0; i < blocks; ++i)
        if (kro_read(drive, data, block) != block)
            goto failed;
    free(data);
    return;
failed:
    fprintf(stderr, "activity: %s", kro_get_error(NULL));
    exit(2);
}

/* kro's statistics; a collection that fails (a page kro refuses) leaves
 * what it gathered, and its message in "stats_failed". */
static void statistics(void) {
    kro_stat_buf stats = kro_alloc_stat();
    if (stats == NULL)
        exit(2);
    if (kro_get_stats(drive, stats) < 0) {
        FILE *f = create("stats_failed");
        fputs(kro_get_error(NULL), f);
        fclose(f);
    }
    FILE *f = create("stats");
    for (int n = 0; n < KRO_NUM_STATS; ++n)
        if (stats->value[n] != NULL)
            fprintf(f, "%s %s\n", kro_stat_names[n], stats->value[n]);
    fclose(f);
    kro_free_stat(stats);
}

/* Which mode page kro's compression statistic comes from: kro reads pages
 * 0x0F, 0x10 and 0x20 in that order, as the operation word for the
 * drive's inquiry data (SCSI level digit and product identifier) asks,
 * and the last one read counts. */
static void compression_page(const unsigned char *inquiry, int length) {
    if (length < 32)
        return;
    char product[17];
    memcpy(product, inquiry + 16, 16);
    int end = 16;
    while (end > 0 && product[end - 1] == ' ')
        --end;
    product[end] = 0;
    char key[64];
    snprintf(key, sizeof key, "%d%s", inquiry[2] & 0x03, kro_unalias(product));
    const long word = kro_get_stat_ops(key);
    const int page = word & KRO_DO_MS_P20   ? 0x20
                     : word & KRO_DO_MS_P10 ? 0x10
                     : word & KRO_DO_MS_P0F ? 0x0F
                                            : 0;
    if (page == 0)
        return;
    FILE *f = create("compression_page");
    fprintf(f, "%02x\n", page);
    fclose(f);
}

static void partitions(void) {
    kro_partbuf table = kro_alloc_parts();
    if (table == NULL || kro_get_partitions(drive, table) < 0) {
        kro_free_parts(table);
        return;
    }
    FILE *f = create("partitions");
    fprintf(f, "%d %d", kro_extract_nparts(table), kro_extract_maxparts(table));
    for (int i = 0; i <= kro_extract_nparts(table); ++i)
        fprintf(f, " %ld", kro_extract_part_size(table, i));
    fprintf(f, "\n");
    fclose(f);
    kro_free_parts(table);
}

static void tape_alerts(void) {
    FILE *f = create("tape_alerts");
    for (int flag = 1; flag <= KRO_TAPE_ALERT_FLAGS; ++flag) {
        const kro_tape_alert *a = kro_tape_alert_flag(flag);
        fprintf(f, "%d|%s|%s|%s\n", a->flag, a->name, kro_tape_alert_severity(a->severity),
                a->stat >= 0 ? kro_stat_names[a->stat] : "");
    }
    fclose(f);
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: decoder_capture DEVICE OUT_DIR\n");
        return 2;
    }
    out_dir = argv[2];
    drive = kro_open_logical(argv[1], kro_get_os(), "", 0);
    if (drive == NULL) {
        fprintf(stderr, "%s: %s", argv[1], kro_get_error(NULL));
        return 2;
    }
    activity();
    statistics();

    tape_alerts();
    unsigned char inquiry[6] = {0x12, 0, 0, 0, 255, 0};
    const int inquired = query("inquiry", inquiry, 6, 255);
    compression_page(reply, inquired);
    partitions();
    unsigned char serial[6] = {0x12, 0x01, 0x80, 0, 255, 0};
    query("vpd_80", serial, 6, 255);

    static const unsigned char mode_pages[] = {0x0F, 0x10, 0x11, 0x20, 0x21, 0x31};
    for (size_t i = 0; i < sizeof mode_pages; ++i) {
        unsigned char cdb[6] = {0x1A, 0, mode_pages[i], 0, 255, 0};
        char name[16];
        snprintf(name, sizeof name, "mode_%02x", mode_pages[i]);
        query(name, cdb, 6, 255);
    }

    unsigned char list_cdb[10] = {0x4D, 0, 0x40, 0, 0, 0, 0, room >> 8, room & 0xFF, 0};
    const int listed = query("log_00", list_cdb, 10, room);
    if (listed > 4) {
        unsigned char pages[256];
        const int n = listed - 4 < (int)sizeof pages ? listed - 4 : (int)sizeof pages;
        memcpy(pages, reply + 4, (size_t)n);
        for (int i = 0; i < n; ++i) {
            if (pages[i] == 0)
                continue;
            unsigned char cdb[10] = {
                0x4D, 0, (unsigned char)(0x40 | pages[i]), 0, 0, 0, 0, room >> 8, room & 0xFF, 0};
            char name[16];
            snprintf(name, sizeof name, "log_%02x", pages[i]);
            query(name, cdb, 10, room);
        }
    }

    unsigned char attributes[16] = {0x8C, 0, 0, 0, 0,         0,           0, 0,
                                    0,    0, 0, 0, room >> 8, room & 0xFF, 0, 0};
    query("attributes", attributes, 16, room);
    kro_close(drive);
    return 0;
}
