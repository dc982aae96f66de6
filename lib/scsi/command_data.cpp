// SCSI command templates: data only.
#include "kro/drive.h"
#include "scsi/commands.h"

static_assert(sizeof(kro_cdb_read) == kro::cdb6::size);

/* clang-format off */
// Transfer: the length goes into bytes 2 to 4.
KRO_THREAD_LOCAL unsigned char kro_cdb_read[6]          = {0x08, 0x00, 0x00, 0x00, 0x00, 0x00}; // READ(6)
KRO_THREAD_LOCAL unsigned char kro_cdb_write[6]         = {0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}; // WRITE(6)

// Motion: counts go into bytes 2 to 4 as signed 24-bit numbers.
KRO_THREAD_LOCAL unsigned char kro_cdb_skipfm[6]        = {0x11, 0x01, 0x00, 0x00, 0x00, 0x00}; // SPACE file marks
KRO_THREAD_LOCAL unsigned char kro_cdb_skipbl[6]        = {0x11, 0x00, 0x00, 0x00, 0x00, 0x00}; // SPACE blocks
KRO_THREAD_LOCAL unsigned char kro_cdb_rewind[6]        = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}; // REWIND
KRO_THREAD_LOCAL unsigned char kro_cdb_unload[6]        = {0x1B, 0x00, 0x00, 0x00, 0x00, 0x00}; // LOAD/UNLOAD, unload
KRO_THREAD_LOCAL unsigned char kro_cdb_retension[6]     = {0x1B, 0x00, 0x00, 0x00, 0x03, 0x00}; // LOAD/UNLOAD, load + retension
KRO_THREAD_LOCAL unsigned char kro_cdb_erase[6]         = {0x19, 0x01, 0x00, 0x00, 0x00, 0x00}; // ERASE, long
KRO_THREAD_LOCAL unsigned char kro_cdb_writefm[6]       = {0x10, 0x00, 0x00, 0x00, 0x00, 0x00}; // WRITE FILEMARKS

// Queries.
KRO_THREAD_LOCAL unsigned char kro_cdb_request_sense[6] = {0x03, 0x00, 0x00, 0x00, 0x12, 0x00}; // REQUEST SENSE, 18 bytes
KRO_THREAD_LOCAL unsigned char kro_cdb_mode_sense_p0f[6]= {0x1A, 0x00, 0x0F, 0x00, 0x1C, 0x00}; // MODE SENSE page 0x0F
KRO_THREAD_LOCAL unsigned char kro_cdb_mode_sense_p10[6]= {0x1A, 0x00, 0x10, 0x00, 0x1C, 0x00}; // MODE SENSE page 0x10
/* clang-format on */
