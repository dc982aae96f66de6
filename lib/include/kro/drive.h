/* kro: opening a drive, its device files and modes, data transfer, tape
 * motion, drive status and settings, and the SCSI command path. */
#ifndef KRO_DRIVE_H
#define KRO_DRIVE_H

#include "kro/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Logical open, close and device files ---------------------------- */

kro_descriptor kro_open_logical(const char *name, const char *os, const char *drivid, int rdonly);
int kro_close(kro_descriptor d);

int kro_open_dev(kro_descriptor d);
int kro_open_io_dev(kro_descriptor d);
int kro_close_dev(kro_descriptor d);
int kro_close_io_dev(kro_descriptor d);

/* Sends one CDB of nCmd bytes (6, 10 or 12) to the drive of d through its
 * pass-through device. Data go out of pcRdWr when iswrite is non-zero and
 * come into it otherwise. Returns the data bytes transferred (for a command
 * that receives, the bytes that arrived; the rest of pcRdWr reads as zeros)
 * or a negative value with kro_errno set. */
int kro_do_scsi_command(kro_descriptor d, const char *pcOp, unsigned char *pcCmd, int nCmd,
                        unsigned char *pcRdWr, int nRdWr, int delay, int iswrite);
int kro_open_scsi_dev(kro_descriptor d);
int kro_close_scsi_dev(kro_descriptor d);
char *kro_get_scsi_devname(kro_descriptor d);

/* ---- Modes, densities and device names -------------------------------- */

/* "uncompressed", "compressed", indexed by mode. */
extern const char *comptable[2];

char *kro_get_basename(kro_descriptor d);
int kro_get_data_direction(kro_descriptor d);
int kro_set_data_direction(kro_descriptor d, int value);
const char *kro_density_to_name(kro_descriptor d, int density);
int kro_name_to_density(kro_descriptor d, const char *name);
/* Name of SCSI density code hwdens as the drive's device files use it
 * ("LTO-9"); NULL when none of them uses that code. */
const char *kro_hwdens_to_name(kro_descriptor d, int hwdens);
/* Largest block of the default device file, in bytes (a multiple of the
 * fixed block size when one is set). Where the table names 32768, the
 * limit the drive reports through READ BLOCK LIMITS when that is larger. */
int kro_get_max_blocksize(kro_descriptor d);
/* Paths of the distinct device files, NULL-terminated, in a list of the
 * calling thread that is valid until its next call. */
char **kro_list_all(kro_descriptor d);
int kro_chall(kro_descriptor d, int uid, int gid, int mode);
char *kro_avail_mode(kro_descriptor d, int density, int mode, int fixedblock);
char *kro_get_mode(kro_descriptor d, int *density, int *mode, int *blocksize);
char *kro_set_mode(kro_descriptor d, int density, int mode, int blocksize);
int kro_get_mode_dev(kro_descriptor d, const char *devname, int *density, int *mode, int *blocksize,
                     int *rewind);
int kro_set_mode_dev(kro_descriptor d, const char *devname, int force);

/* ---- Read, write and position ----------------------------------------- */

/* READ(6) and WRITE(6) templates; the transfer length is patched in. Each
 * thread has its own copy of every command template. */
extern KRO_THREAD_LOCAL unsigned char kro_cdb_read[6];
extern KRO_THREAD_LOCAL unsigned char kro_cdb_write[6];

int kro_read(kro_descriptor d, void *buf, int len);
int kro_write(kro_descriptor d, const void *buf, int len);
int kro_get_position(kro_descriptor d, int *file, int *block);
int kro_get_readonly(kro_descriptor d);

/* ---- Positioning and file marks ---------------------------------------- */

/* 6-byte templates of the motion commands; counts are patched in. */
extern KRO_THREAD_LOCAL unsigned char kro_cdb_skipfm[6];
extern KRO_THREAD_LOCAL unsigned char kro_cdb_skipbl[6];
extern KRO_THREAD_LOCAL unsigned char kro_cdb_rewind[6];
extern KRO_THREAD_LOCAL unsigned char kro_cdb_unload[6];
extern KRO_THREAD_LOCAL unsigned char kro_cdb_retension[6];
extern KRO_THREAD_LOCAL unsigned char kro_cdb_erase[6];
extern KRO_THREAD_LOCAL unsigned char kro_cdb_writefm[6];

int kro_mtop(kro_descriptor d, int n, int mtop, int opn, const char *what, unsigned char *cdb);
int kro_skip_fm(kro_descriptor d, int n);
int kro_skip_fm_internal(kro_descriptor d, int n);
int kro_skip_rec(kro_descriptor d, int n);
int kro_rewind(kro_descriptor d);
int kro_retension(kro_descriptor d);
int kro_unload(kro_descriptor d);
int kro_erase(kro_descriptor d);
int kro_writefm(kro_descriptor d);
int kro_write2fm(kro_descriptor d);
int kro_skip_to_double_fm(kro_descriptor d);
int kro_write_fm_if_needed(kro_descriptor d);

/* ---- Drive status and hardware settings ------------------------------- */

int kro_status(kro_descriptor d, int time_out);

/* What the tape driver knows of the drive besides the status bits. */
typedef struct kro_status_record {
    int bits;         /* KRO_ABOT, KRO_AEOT, KRO_AEW, KRO_PROT, KRO_ONLINE */
    long file;        /* file number the driver counts; -1 unknown */
    long block;       /* block number within that file; -1 unknown */
    int partition;    /* the current partition */
    int density_code; /* density code of the tape; 0 the drive's default */
    long block_size;  /* the driver's block size; 0 variable */
} kro_status_record;

/* Asks the tape driver once, as kro_status(d, 0) does, and fills r.
 * Unlike the device open of the operations, this query leaves the
 * drive's compression, density and block size as they are. Returns the
 * status bits, KRO_BUSY (r untouched) when another holder has the drive,
 * or a negative result. */
int kro_get_status_record(kro_descriptor d, kro_status_record *r);
int kro_set_compression(kro_descriptor d, int compression);
int kro_set_hwdens(kro_descriptor d, int hwdens);
int kro_set_blocksize(kro_descriptor d, int blocksize);
int kro_get_hwdens(kro_descriptor d, const char *devname);
int kro_setdev(kro_descriptor d);
int kro_scsi_set_compression(kro_descriptor d, int compression);

/* ---- SCSI command transport ------------------------------------------- */

/* Sense data of the calling thread's last check condition (fixed format,
 * 18 bytes). */
extern KRO_THREAD_LOCAL unsigned char kro_sensebuf[18];

int kro_scsi_check(scsi_handle n, const char *pcOp, int stat, int len);
void kro_set_transfer_length(unsigned char *cdb, int n);
scsi_handle kro_scsi_open(const char *pc);
int kro_scsi_close(scsi_handle n);
int kro_scsi_command(scsi_handle n, const char *pcOp, unsigned char *pcCmd, int nCmd,
                     unsigned char *pcRdWr, int nRdWr, int delay, int writeflag);

#ifdef __cplusplus
}
#endif

#endif
