/* kro: debug tracing level and buffer dump. */
#ifndef KRO_TRACE_H
#define KRO_TRACE_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Trace level, 0 (silent) to 4 (everything); traces go to standard error. */
extern int kro_debug;

/* Prints size bytes of data on f: rows of 16 bytes as hexadecimal pairs,
 * optionally preceded by the offset and followed by a tab and the bytes as
 * text (non-printable bytes as '.'). */
void kro_dump(FILE *f, const void *data, int size, int with_offsets, int with_text);

/* kro_dump on standard error with offsets and text. */
void kro_debug_dump(const void *data, int size);

#ifdef __cplusplus
}
#endif

#endif
