/* kro: descriptor and supported-drive table records. */
#ifndef KRO_TYPES_H
#define KRO_TYPES_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Storage of the library's per-thread state (the outcome of the last
 * operation, the sense data and the command templates): each thread has its
 * own. Spelled so that C11 and C++ accept it; in C++20 the declarations also
 * tell the compiler that no dynamic initialisation is needed. */
#if defined(__cplusplus)
#if defined(__cpp_constinit)
#define KRO_THREAD_LOCAL constinit thread_local
#else
#define KRO_THREAD_LOCAL thread_local
#endif
#else
#define KRO_THREAD_LOCAL _Thread_local
#endif

/* Rows per table entry and per descriptor, including the terminating row. */
#define KRO_MAX_DEVS 80

/* One device file of a drive. */
typedef struct kro_devinfo {
    char *device_name; /* entry: printf format of the last two path components;
                          descriptor: full path (owned). NULL ends the rows. */
    int16_t density;   /* index into the density-name table; -1 none */
    int16_t mode;      /* 0 uncompressed, 1 compressed, -1 unknown */
    int16_t hwdens;    /* SCSI density code; 0 drive default; -1 none */
    int16_t passthru;  /* 1 = SCSI pass-through device of the drive */
    int16_t fixed;     /* 1 fixed-block, 0 variable-block, -1 unknown */
    int16_t rewind;    /* KRO_DEV_* bits */
    int16_t first;     /* 1 on the first row naming a device file */
    int32_t max_blocksize;
} kro_devinfo;

/* Rewind bits of kro_devinfo.rewind. */
#define KRO_DEV_REWIND    0x1
#define KRO_DEV_RETENSION 0x2
#define KRO_DEV_SWAB      0x4
#define KRO_DEV_READONLY  0x8

/* Entry flags. */
#define KRO_FLAG_FSF_AT_EOF    0x001
#define KRO_FLAG_REOPEN_AT_EOF 0x002
#define KRO_FLAG_UNCONSULTED   0x004 /* carried by the AIX entries; no operation reads it */
#define KRO_FLAG_REOPEN_R_W    0x008
#define KRO_FLAG_SUID_SCSI     0x010
#define KRO_FLAG_FLUSH_CHECK   0x020
#define KRO_FLAG_BSIZE_AFTER   0x040
#define KRO_FLAG_VERIFY_EOFS   0x080
#define KRO_FLAG_SUID_DRIVEID  0x100
#define KRO_FLAG_MODE_AFTER    0x200
#define KRO_FLAG_NO_DENSITY    0x400

/* Operation numbers: errno translation row, unrecovered-error level, and
 * (as 1 << number) the operation bit of scsi_ops and last_operation. */
#define KRO_OPN_LOCATE    0
#define KRO_OPN_READ      1
#define KRO_OPN_WRITE     2
#define KRO_OPN_WRITEFM   3
#define KRO_OPN_SKIPREC   4
#define KRO_OPN_SKIPFM    5
#define KRO_OPN_REWIND    6
#define KRO_OPN_UNLOAD    7
#define KRO_OPN_RETENSION 8
#define KRO_OPN_STATUS    10
#define KRO_OPN_ASYNC     12
#define KRO_OPN_CHALL     14
#define KRO_OPN_OPEN      15
#define KRO_OPN_RSKIPREC  16
#define KRO_OPN_RSKIPFM   17
#define KRO_NUM_OPNS      18

#define KRO_OPN_BIT(opn) (1L << (opn))
#define KRO_OP_LOCATE    KRO_OPN_BIT(KRO_OPN_LOCATE)
#define KRO_OP_READ      KRO_OPN_BIT(KRO_OPN_READ)
#define KRO_OP_WRITE     KRO_OPN_BIT(KRO_OPN_WRITE)
#define KRO_OP_WRITEFM   KRO_OPN_BIT(KRO_OPN_WRITEFM)
#define KRO_OP_SKIPREC   KRO_OPN_BIT(KRO_OPN_SKIPREC)
#define KRO_OP_SKIPFM    KRO_OPN_BIT(KRO_OPN_SKIPFM)
#define KRO_OP_REWIND    KRO_OPN_BIT(KRO_OPN_REWIND)
#define KRO_OP_UNLOAD    KRO_OPN_BIT(KRO_OPN_UNLOAD)
#define KRO_OP_RETENSION KRO_OPN_BIT(KRO_OPN_RETENSION)
#define KRO_OP_STATUS    KRO_OPN_BIT(KRO_OPN_STATUS)
#define KRO_OP_ASYNC     KRO_OPN_BIT(KRO_OPN_ASYNC)
#define KRO_OP_CHALL     KRO_OPN_BIT(KRO_OPN_CHALL)
#define KRO_OP_OPEN      KRO_OPN_BIT(KRO_OPN_OPEN)
#define KRO_OP_RSKIPREC  KRO_OPN_BIT(KRO_OPN_RSKIPREC)
#define KRO_OP_RSKIPFM   KRO_OPN_BIT(KRO_OPN_RSKIPFM)

/* Bits 9 and 11 start no operation of their own. Table entries carry them
 * to mark drives whose mode pages are written (9) or read (11) through SCSI
 * pass-through; like any non-empty scsi_ops, they make the device open set
 * compression through SCSI. */
#define KRO_OP_MODE_SELECT KRO_OPN_BIT(9)
#define KRO_OP_MODE_SENSE  KRO_OPN_BIT(11)

/* Columns of an errno translation row: index 49 also serves every
 * error number above it. */
#define KRO_ERRNO_SLOTS 50

/* Slots of a density-name table. */
#define KRO_DENSITY_SLOTS 20

/* Supported-drive table entry. */
typedef struct kro_dev_entry {
    const char *os;         /* system-name prefix; "" any; NULL ends the table */
    const char *drivid;     /* drive-identifier prefix; "" any */
    const char *controller; /* "SCSI", "JAG", "", "unknown" */
    int64_t flags;          /* KRO_FLAG_* */
    int64_t scsi_ops;       /* operation bits sent as SCSI commands */
    int **errortrans;       /* KRO_NUM_OPNS rows of KRO_ERRNO_SLOTS codes */
    const char **densitytrans;
    const char *baseconv_in;  /* sscanf format over the last two path components */
    const char *baseconv_out; /* printf format rebuilding the base name */
    int32_t nconv;            /* conversions baseconv_in must assign */
    const char *drividcmd;    /* shell text carried as data */
    kro_devinfo devs[KRO_MAX_DEVS];
} kro_dev_entry;

/* Drive-identifier alias row; a NULL alias ends the table. */
typedef struct kro_id_alias {
    const char *alias;
    const char *real;
} kro_id_alias;

typedef int64_t scsi_handle;

/* Direction of the last transfer. */
#define KRO_DIR_READING 0
#define KRO_DIR_WRITING 1

/* The open drive. */
typedef struct kro_descriptor_buf {
    kro_devinfo devinfo[KRO_MAX_DEVS];
    char *basename;
    char *prod_id;
    int **errortrans;
    const char **densitytrans;
    char readonly;
    char unrecovered_error;
    int32_t file_descriptor;
    char current_valid;
    int64_t current_block;
    int64_t current_file;
    FILE *async_pf_parent;
    FILE *async_pf_child;
    int32_t async_pid;
    int32_t last_operation;
    int64_t scsi_ops;
    int64_t flags;
    int64_t readkb;
    int64_t readlo;
    int64_t writekb;
    int64_t writelo;
    const char *controller;
    int32_t which_is_open;
    int32_t which_is_default;
    int32_t default_blocksize;
    int32_t current_blocksize;
    int32_t density_is_set;
    int32_t data_direction;
    int32_t nreads;
    int32_t nwrites;
    scsi_handle scsi_descriptor;
    int32_t last_pos;
    const char *os;
    int32_t nretries;
    int32_t nfailretries;
    int32_t nresets;
    int32_t nharderrors;
} kro_descriptor_buf;

typedef kro_descriptor_buf *kro_descriptor;

/* Drive status bits (kro_status). */
#define KRO_ABOT   0x01
#define KRO_AEOT   0x04
#define KRO_AEW    0x08
#define KRO_PROT   0x10
#define KRO_ONLINE 0x20
#define KRO_BUSY   0x40

/* which_is_open of a closed descriptor. */
#define KRO_CLOSED_MARK (-3)

#ifdef __cplusplus
}
#endif

#endif
