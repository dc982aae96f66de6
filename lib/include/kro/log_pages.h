/* kro: the drive's log pages, read whole and decoded parameter by
 * parameter with the names and units the SCSI standards give them. */
#ifndef KRO_LOG_PAGES_H
#define KRO_LOG_PAGES_H

#include <stdint.h>

#include "kro/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The most bytes of a log page one LOG SENSE can ask for: a buffer of
 * this size holds every page a tape drive sends. */
#define KRO_LOG_PAGE_MAX 65535

/* How a parameter's value reads (from the format bits of its control
 * byte and its length). */
#define KRO_LOG_NUMBER 0 /* a counter or binary value of at most 8 bytes */
#define KRO_LOG_TEXT   1 /* ASCII */
#define KRO_LOG_BYTES  2 /* longer binary data */

/* One parameter of a log page. */
typedef struct kro_log_param {
    int page;                   /* code of the page it belongs to */
    int code;                   /* parameter code */
    int control;                /* control byte */
    int format;                 /* KRO_LOG_NUMBER, KRO_LOG_TEXT or KRO_LOG_BYTES */
    const unsigned char *value; /* the value's bytes, inside the page buffer */
    int length;                 /* their number */
    uint64_t number;            /* KRO_LOG_NUMBER: the value */
    char text[256];             /* KRO_LOG_TEXT: the value without trailing blanks and
                                   NULs; characters that do not print show as '?' */
    const char *name;           /* what the parameter holds; NULL when unknown */
    const char *unit;           /* unit of the number ("bytes", "MB", ...); NULL for a count */
} kro_log_param;

/* The codes of the log pages the drive supports (its page 0), at most max
 * of them into codes: their number (0 for a drive that refuses the list as
 * an illegal request: it keeps no log pages), or a negative result with
 * kro_errno set. */
int kro_get_log_pages(kro_descriptor d, unsigned char *codes, int max);

/* 1 when the drive lists log page `page`, 0 when it does not or answers
 * no log pages at all, a negative result with kro_errno set when it
 * cannot be asked. */
int kro_log_page_supported(kro_descriptor d, int page);

/* Reads log page `page` (cumulative values) into buf of len bytes: the
 * bytes of the page that buf holds (header included), or a negative
 * result with kro_errno set; KRO_EIO when the drive answers with another
 * page or with a length that does not fit what arrived. */
int kro_get_log_page(kro_descriptor d, int page, unsigned char *buf, int len);

/* Walks the parameters of a page of n bytes as kro_get_log_page read it:
 * *offset starts at 0 and moves past each parameter. 1 with the next
 * parameter in *param; 0 after the last; -1 (KRO_EIO) when a parameter
 * runs past the page. */
int kro_next_log_param(const unsigned char *page, int n, int *offset, kro_log_param *param);

/* Name of a log page ("Write error counters"), NULL when the library knows
 * none (vendor pages differ from vendor to vendor). */
const char *kro_log_page_name(int page);

#ifdef __cplusplus
}
#endif

#endif
