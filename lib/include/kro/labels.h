/* kro: volume labels: recognising and formatting the first block of a
 * tape, verifying and writing a volume label. */
#ifndef KRO_LABELS_H
#define KRO_LABELS_H

#include "kro/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Label types ------------------------------------------------------ */

#define KRO_ANSI_HEADER      0 /* 80-character ANSI volume label, "VOL1" */
#define KRO_TXL_HEADER       1 /* text lines, the first the volume name */
#define KRO_TAR_HEADER       2 /* tar archive header, "ustar" at byte 257 */
#define KRO_CPIO_HEADER      3 /* cpio archive header, ASCII magic "0707" */
#define KRO_UNKNOWN_HEADER   4 /* none of the above */
#define KRO_BLANK_HEADER     5 /* blank tape: the read found no data */
#define KRO_DONTCHECK_HEADER 6 /* callers: do not look at the label */
#define KRO_MAX_HEADER       7 /* end marker */

/* Names by label type ("KRO_ANSI_HEADER", ...), KRO_MAX_HEADER included. */
extern const char *kro_label_type_names[KRO_MAX_HEADER + 1];

/* Longest volume name the formatter takes. */
#define KRO_MAX_LABEL_LENGTH 511

/* Size of the block kro_write_vol_label builds the label in. */
#define KRO_LABEL_BLOCK_SIZE 10240

/* ---- Recognition and formatting -------------------------------------- */

/* The label type of the first block of a tape (KRO_ANSI_HEADER to
 * KRO_BLANK_HEADER), or -1. length is the result of the read that filled
 * buffer: -1 after a failed read, which gives KRO_BLANK_HEADER when the
 * read met blank tape and -1 (the read's error standing) otherwise. name
 * and name_length, either of which may be NULL, receive the volume name
 * inside buffer (not terminated) and its length. */
int kro_guess_label(const char *buffer, int length, const char **name, int *name_length);

/* Builds the first block of a new tape of the given type into buffer
 * (size bytes). Returns the number of bytes to write as that block, or -1.
 * The version character is used by the ANSI label; 0 means '4'. */
int kro_format_label(char *buffer, int size, const char *name, int name_length, int type);
int kro_format_label_version(char *buffer, int size, const char *name, int name_length, int type,
                             int version);

/* Turns the letters a to z of text into upper case in place. */
void kro_to_upper(char *text);

/* ---- Volume verification and writing --------------------------------- */

/* Checks that the drive holds a tape, rewinds it, reads its first block
 * and checks the label's type and volume name (not for
 * KRO_DONTCHECK_HEADER), then the write protection (protect: 0 writable,
 * 1 protected, other values not checked). For KRO_ANSI_HEADER the
 * expected name is turned into upper case in place. 0 when everything
 * matches; otherwise -1 with KRO_EWRONGVOL, KRO_EWRONGVOLTYP, KRO_EROFS,
 * KRO_ERWFS, KRO_ENOTAPE, ... */
int kro_verify_vol_label(kro_descriptor d, int type, char *volume, int time_out, int protect);

/* Rewinds, writes a label of the given type as the first block (rounded up
 * to the descriptor's fixed block size) and the file marks after it, and
 * leaves the tape at the start of the second file. */
int kro_write_vol_label(kro_descriptor d, int type, const char *volume);

#ifdef __cplusplus
}
#endif

#endif
