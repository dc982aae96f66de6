/* kro: SCSI utilities: every operation through SCSI, locating a block, and
 * the printouts of what a drive says about itself (inquiry data, mode
 * pages, log pages) with the hex dump they share. */
#ifndef KRO_SCSI_UTILS_H
#define KRO_SCSI_UTILS_H

#include "kro/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Standard INQUIRY data as the drive returns it, 255 bytes. */
typedef struct inqdata {
    unsigned char inqd[8];      /* device type and qualifier, versions, response
                                   format, additional length, flags (byte 7) */
    char vid[8];                /* vendor */
    char pid[16];               /* product */
    char prl[4];                /* revision */
    unsigned char vendsp[20];   /* vendor specific */
    unsigned char res4[40];     /* reserved */
    unsigned char vendsp2[159]; /* more vendor data */
} inqdata;

/* Peripheral device type names, indexed by the device type; the last,
 * "Unknown", also stands for every type above it. */
#define KRO_PDT_TYPES 11
extern const char *pdt_types[KRO_PDT_TYPES];

/* Makes the descriptor send every operation as a SCSI command (scsi_ops
 * all set) until it is closed. -1 with KRO_EPERM when the drive needs root
 * for SCSI pass-through and the caller is not root. */
int kro_all_scsi(kro_descriptor d);

/* Locates logical block blockno (blocks and file marks counted from the
 * beginning of the partition) with LOCATE(10). Block 0 makes the position
 * file 0, block 0; any other block leaves it unknown. Locating block 0 of
 * a blank tape succeeds. */
int kro_scsi_locate(kro_descriptor d, int blockno);

/* The smallest and largest block the drive accepts (READ BLOCK LIMITS):
 * 0, or a negative result with kro_errno set. */
int kro_get_block_limits(kro_descriptor d, long *min_block, long *max_block);

/* 1 when the drive compresses what it writes, 0 when not (its Data
 * Compression mode page, else its Device Configuration page); a negative
 * result with kro_errno set (KRO_ENOTSUPPORTED: the drive has neither). */
int kro_get_compression(kro_descriptor d);

/* Print the drive's inquiry data, all its mode pages and all its log
 * pages on standard output. Each returns the byte count of its last SCSI
 * command or a negative result; kro_modesense returns 1 when the mode data
 * hold no more than their header. */
int kro_inquire(kro_descriptor d);
int kro_modesense(kro_descriptor d);
int kro_logsense(kro_descriptor d);

/* Prints inquiry data on standard output. */
void printinq(const inqdata *inq);

/* Hex dump of n bytes on standard output, nperline bytes a line: with
 * space non-zero each byte is followed by that many blanks and one more
 * after every fourth (4 at most); ascii 1 adds the line's characters after
 * a tab, ascii above 1 indents the following lines by ascii - 1 blanks. */
void hprint(const unsigned char *s, int n, int nperline, int space, int ascii);

#ifdef __cplusplus
}
#endif

#endif
