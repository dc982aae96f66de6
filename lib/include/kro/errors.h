/* kro: error codes, messages and errno translation. */
#ifndef KRO_ERRORS_H
#define KRO_ERRORS_H

#include "kro/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KRO_SUCCESS       0
#define KRO_EPARTIALSTAT  1
#define KRO_EUNRECOVERED  2
#define KRO_ENOTAPE       3
#define KRO_ENOTSUPPORTED 4
#define KRO_EPERM         5
#define KRO_EFAULT        6
#define KRO_ENOSPC        7
#define KRO_ENOENT        8
#define KRO_EIO           9
#define KRO_EBLKSIZE      10
#define KRO_ENOEXEC       11
#define KRO_EBLANK        12
#define KRO_EBUSY         13
#define KRO_ENODEV        14
#define KRO_ENXIO         15
#define KRO_ENFILE        16
#define KRO_EROFS         17
#define KRO_EPIPE         18
#define KRO_ERANGE        19
#define KRO_ENOMEM        20
#define KRO_ENOTTAPE      21
#define KRO_E2SMALL       22
#define KRO_ERWFS         23
#define KRO_EWRONGVOL     24
#define KRO_EWRONGVOLTYP  25
#define KRO_ELEADER       26
#define KRO_EFILEMARK     27
#define KRO_ELOST         28
#define KRO_ENOTBOT       29
#define KRO_EPARTIALWRITE 30
#define KRO_MAX_ERROR     31

/* Size of the message buffer. */
#define KRO_EPRINT_BUF_SIZE 512

/* The code and message of the calling thread's last operation: each thread
 * reads its own, so one thread's failure never shows in another's. */
extern KRO_THREAD_LOCAL int kro_errno;
extern KRO_THREAD_LOCAL char kro_eprint_buf[KRO_EPRINT_BUF_SIZE];
/* Names by code; slot 31 "KRO_MAX_ERROR", slot 32 NULL. */
extern const char *kro_ascii_error[KRO_MAX_ERROR + 2];

/* The three translation tables of tables (KRO_NUM_OPNS rows each) and
 * their rows (KRO_ERRNO_SLOTS codes each). */
extern int *kro_trans_table[KRO_NUM_OPNS];
extern int *kro_trans_table_Linux[KRO_NUM_OPNS];
extern int *kro_trans_table_AIX[KRO_NUM_OPNS];
extern int kro_trans_in[KRO_ERRNO_SLOTS];
extern int kro_trans_in_Linux[KRO_ERRNO_SLOTS];
extern int kro_trans_in_AIX[KRO_ERRNO_SLOTS];
extern int kro_trans_out[KRO_ERRNO_SLOTS];
extern int kro_trans_out_AIX[KRO_ERRNO_SLOTS];
extern int kro_trans_open[KRO_ERRNO_SLOTS];
extern int kro_trans_skiprec[KRO_ERRNO_SLOTS];
extern int kro_trans_skipf[KRO_ERRNO_SLOTS];
extern int kro_trans_skipf_AIX[KRO_ERRNO_SLOTS];
extern int kro_trans_skipr[KRO_ERRNO_SLOTS];
extern int kro_trans_skipr_AIX[KRO_ERRNO_SLOTS];
extern int kro_trans_skiprew_AIX[KRO_ERRNO_SLOTS];
extern int kro_trans_chall[KRO_ERRNO_SLOTS];

int kro_eprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
char *kro_get_error(int *pn);
int kro_translate_error(kro_descriptor d, int opn, const char *op, int res, const char *what,
                        int recoverable);
int kro_describe_error(kro_descriptor d, int opn, const char *op, int keep_res, int res,
                       const char *what, int recoverable);

#ifdef __cplusplus
}
#endif

#endif
