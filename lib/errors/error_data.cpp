// Error names, message sentences, message formats and the errno translation
// tables. Data only: the logic that uses it is in errors.cpp.
#include "errors/error_data.h"

#include <array>
#include <cerrno>
#include <cstddef>

// clang-format off

const char *kro_ascii_error[KRO_MAX_ERROR + 2] = {
    "KRO_SUCCESS",
    "KRO_EPARTIALSTAT",
    "KRO_EUNRECOVERED",
    "KRO_ENOTAPE",
    "KRO_ENOTSUPPORTED",
    "KRO_EPERM",
    "KRO_EFAULT",
    "KRO_ENOSPC",
    "KRO_ENOENT",
    "KRO_EIO",
    "KRO_EBLKSIZE",
    "KRO_ENOEXEC",
    "KRO_EBLANK",
    "KRO_EBUSY",
    "KRO_ENODEV",
    "KRO_ENXIO",
    "KRO_ENFILE",
    "KRO_EROFS",
    "KRO_EPIPE",
    "KRO_ERANGE",
    "KRO_ENOMEM",
    "KRO_ENOTTAPE",
    "KRO_E2SMALL",
    "KRO_ERWFS",
    "KRO_EWRONGVOL",
    "KRO_EWRONGVOLTYP",
    "KRO_ELEADER",
    "KRO_EFILEMARK",
    "KRO_ELOST",
    "KRO_ENOTBOT",
    "KRO_EPARTIALWRITE",
    "KRO_MAX_ERROR",
    nullptr,
};

namespace kro {

// Indexed by kro code, one entry per code below KRO_MAX_ERROR. kro_describe_error prints the entry
// for kro_errno after "meaning", which is why most entries start with "that". It also uses the
// KRO_EUNRECOVERED entry, with its own tabs and newlines, as the tail of every failure reported as
// not recoverable.
const char *const messages[KRO_MAX_ERROR] = {
    /* KRO_SUCCESS        */ "that no error has occurred",
    /* KRO_EPARTIALSTAT   */ "that not all of the statistics which should have been avaliable\n\ton this drive and system were able to be obtained.",
    /* KRO_EUNRECOVERED   */ "\tWe are now not at an unknown tape position and are \n\tunable to proceed without possibly damaging the tape.  This \n\tmessage will repeat until a rewind of the tape is performed.\n",
    /* KRO_ENOTAPE        */ "that no tape is currently in the tape drive.",
    /* KRO_ENOTSUPPORTED  */ "that the device/tape drive combination is not supported.",
    /* KRO_EPERM          */ "that you do not have permissions to access the system device.",
    /* KRO_EFAULT         */ "that you have provided an invalid buffer address.",
    /* KRO_ENOSPC         */ "that the data you requested will not fit in the provided buffer.",
    /* KRO_ENOENT         */ "that the system device for the mode and density you requested\n\tdoes not exist on this system.",
    /* KRO_EIO            */ "that an unrecoverable error occurred due to bad or damaged tape \n\tor bad or dirty tape heads.",
    /* KRO_EBLKSIZE       */ "that the block size you tried to write is not appropriate for \n\tthis device and mode.",
    /* KRO_ENOEXEC        */ "that the setuid executable needed to perform this operation on \n\tthis system is not avaliable.",
    /* KRO_EBLANK         */ "that we encountered blank tape or end of tape.",
    /* KRO_EBUSY          */ "that some other process is using the drive at this time.",
    /* KRO_ENODEV         */ "that while the device for this mode and density appears in /dev,\n\tthe device driver is not configured for it.",
    /* KRO_ENXIO          */ "that you have tried to go past the end of the tape.",
    /* KRO_ENFILE         */ "that you have tried to open more files simultaneously than is \n\tpossible on this system.",
    /* KRO_EROFS          */ "that the tape is write protected.",
    /* KRO_EPIPE          */ "that the process which was invoked to perform this task on our \n\tbehalf died unexpectedly.",
    /* KRO_ERANGE         */ "The buffer you provided for tape data was smaller than the data \n     block on the tape.",
    /* KRO_ENOMEM         */ "that we were unable to allocate memory needed to perform the task.",
    /* KRO_ENOTTAPE       */ "that the device specified was not a tape.",
    /* KRO_E2SMALL        */ "that the block size issued is smaller than this device can handle.",
    /* KRO_ERWFS          */ "that the tape was supposed to be write protected and is writable.",
    /* KRO_EWRONGVOL      */ "The wrong tape volume was given to the volume verification",
    /* KRO_EWRONGVOLTYP   */ "The wrong type of tape volume was given to the volume verification",
    /* KRO_ELEADER        */ "Beginning of tape was encountered before completing the operation",
    /* KRO_EFILEMARK      */ "A Filemark was encountered before completing the operation",
    /* KRO_ELOST          */ "We do not yet know our current tape position.",
    /* KRO_ENOTBOT        */ "KRO_ENOTBOT",
    /* KRO_EPARTIALWRITE  */ "KRO_MAX_ERROR",
};

namespace fmt {
// Ten conversions whose order must match the argument list in kro_describe_error: what, op,
// device, keep_res, errno, res, code name, code, sentence, tail. Reordering either side alone
// shifts every later field and can pass an int where %s expects a string.
const char *const failure =
    "%s: doing %s on %s returned %d,\n\terrno %d, => result %d, kro error %s(%d), meaning \n\t%s\n%s";
// Printed only at debug level 2 and up, with the message buffer that the failure format has just
// filled.
const char *const failure_trace     = "kro_translate_error -- message is:\n%s";
// Conversions in order: operation number, operation name, result, what, recoverable flag.
const char *const translate_entry   =
    "Entering kro_translate_error -- opn == %d, op = %s, res=%d, what=%s recoverable=%d\n";
const char *const translate_null    = "%s called with NULL kro_descriptor\n";
// report_out_of_memory fills this with the operation name and then sets kro_errno to KRO_ENOMEM.
const char *const out_of_memory     = "%s: out of memory\n";

const char *const entering          = "Entering %s\n";
// Each of these takes the calling function's name as its first %s.
const char *const closed_descriptor = "%s: called with closed kro descriptor";
const char *const async_pending     =
    "%s: Returning KRO_EBUSY because an asynchronous operation is still pending, pid %d";
const char *const read_only         = "%s: called on read only kro descriptor";
// Function name first, then the argument's name, for example descriptor_arg.
const char *const null_argument     = "%s called with NULL %s\n";
// Contains no '%', so kro_eprintf copies it verbatim without formatting, the same text
// set_ok_message writes.
const char *const ok                = "Ok\n";
const char *const descriptor_arg    = "kro_descriptor";
} // namespace fmt

} // namespace kro

// errno translation rows, indexed by the system error number (Linux
// numbering); slot 49 also serves every number above it. Every row is the
// common row with a few slots of its own, listed by error name.

static_assert(EPERM == 1 && EIO == 5 && EINVAL == 22 && EMLINK == 31,
              "translation rows are indexed by Linux error numbers");

namespace {

using TransRow = std::array<int, KRO_ERRNO_SLOTS>;

// Slot n gives the kro code for system error number n. errno_slot sends negative numbers and
// numbers from 49 upward to slot 49. Example: errno 5 gives slot 5, KRO_EIO; errno 200 gives slot
// 49, also KRO_EIO. Slot 0 is KRO_SUCCESS.
constexpr TransRow common_row = {
    /*  0 */ KRO_SUCCESS,        KRO_EPERM,          KRO_ENOENT,         KRO_ENOENT,         KRO_EUNRECOVERED,
    /*  5 */ KRO_EIO,            KRO_ENOSPC,         KRO_EBLKSIZE,       KRO_ENOEXEC,        KRO_ENOENT,
    /* 10 */ KRO_ENOTSUPPORTED,  KRO_ENOTAPE,        KRO_ENOMEM,         KRO_EPERM,          KRO_EFAULT,
    /* 15 */ KRO_ENOTSUPPORTED,  KRO_EBUSY,          KRO_ENOTSUPPORTED,  KRO_ENOTSUPPORTED,  KRO_ENOENT,
    /* 20 */ KRO_ENOENT,         KRO_ENOENT,         KRO_ERANGE,         KRO_ENFILE,         KRO_ENFILE,
    /* 25 */ KRO_ENOTTAPE,       KRO_ENOENT,         KRO_EBLKSIZE,       KRO_EBLANK,         KRO_ENOTSUPPORTED,
    /* 30 */ KRO_EROFS,          KRO_ENOTSUPPORTED,  KRO_EPIPE,          KRO_ENOTTAPE,       KRO_ENOTSUPPORTED,
    /* 35 */ KRO_ENOTSUPPORTED,  KRO_ENOTSUPPORTED,  KRO_ENOTSUPPORTED,  KRO_ENOTSUPPORTED,  KRO_ENOTSUPPORTED,
    /* 40 */ KRO_ENOTSUPPORTED,  KRO_ENOTSUPPORTED,  KRO_ENOTSUPPORTED,  KRO_ENOTSUPPORTED,  KRO_ENOTSUPPORTED,
    /* 45 */ KRO_EBUSY,          KRO_ENOTAPE,        KRO_EROFS,          KRO_EBLANK,         KRO_EIO,
};

// A slot where a row differs from the common row: the system error number
// and the code it gives.
struct Differs {
    // System error number, which is also the slot index.
    int err;
    // The kro code that slot gives in the derived row.
    int code;
};

// The common row with the listed differences; a difference that is out of
// range or no difference at all does not compile.
template <std::size_t N> consteval TransRow common_except(const Differs (&differences)[N]) {
    // Starts from a copy so that every slot not listed keeps the common code.
    TransRow row = common_row;
    for (const Differs &d : differences) {
        // A throw inside consteval stops compilation. Slot 0 is refused, so errno 0 maps to
        // KRO_SUCCESS in every row. Listing a slot twice with the same code also fails, because
        // the first entry has already set it; a second listing with a different code passes and
        // wins.
        if (d.err <= 0 || d.err >= KRO_ERRNO_SLOTS || row[d.err] == d.code)
            throw "a listed difference must change a slot of the common row";
        // Later entries see this change when the equality check runs for them.
        row[d.err] = d.code;
    }
    return row;
}

// The read row in the Linux table. Only EIO differs: it gives KRO_EBLANK instead of KRO_EIO.
constexpr TransRow in_Linux = common_except({
    {EIO,     KRO_EBLANK},
});
// The read row in the AIX table. EIO gives KRO_EBLANK, EINVAL gives KRO_EBLKSIZE instead of
// KRO_ERANGE, and EMLINK gives KRO_EIO instead of KRO_ENOTSUPPORTED.
constexpr TransRow in_AIX = common_except({
    {EIO,     KRO_EBLANK},
    {EINVAL,  KRO_EBLKSIZE},
    {EMLINK,  KRO_EIO},
});
// Write rows. EPERM and EBADF give KRO_EROFS; ENOSPC gives KRO_ENOSPC where the common row has
// KRO_EBLANK.
constexpr TransRow out = common_except({
    {EPERM,   KRO_EROFS},
    {EBADF,   KRO_EROFS},
    {EINVAL,  KRO_EBLKSIZE},
    {ENOSPC,  KRO_ENOSPC},
});
// The write row above plus EMLINK giving KRO_EIO, used by write and writefm in the AIX table.
constexpr TransRow out_AIX = common_except({
    {EPERM,   KRO_EROFS},
    {EBADF,   KRO_EROFS},
    {EINVAL,  KRO_EBLKSIZE},
    {ENOSPC,  KRO_ENOSPC},
    {EMLINK,  KRO_EIO},
});
// Used by the open operation (15) in all three tables. Here EIO gives KRO_ENOTAPE, and ENXIO,
// ENODEV and EISDIR give KRO_ENODEV.
constexpr TransRow open_row = common_except({
    {EINTR,   KRO_ENOENT},
    {EIO,     KRO_ENOTAPE},
    {ENXIO,   KRO_ENODEV},
    {E2BIG,   KRO_EFAULT},
    {ENOEXEC, KRO_EFAULT},
    {EFAULT,  KRO_ENOENT},
    {ENODEV,  KRO_ENODEV},
    {EISDIR,  KRO_ENODEV},
    {EINVAL,  KRO_ENOENT},
    {ENOSPC,  KRO_EFAULT},
});
// Used by skiprec and rskiprec. EIO, EFBIG and ENOSPC all give KRO_EFILEMARK, and EAGAIN gives
// KRO_EBUSY.
constexpr TransRow skiprec = common_except({
    {EIO,     KRO_EFILEMARK},
    {ENXIO,   KRO_ENXIO},
    {EAGAIN,  KRO_EBUSY},
    {EINVAL,  KRO_ENOENT},
    {EFBIG,   KRO_EFILEMARK},
    {ENOSPC,  KRO_EFILEMARK},
});
// Used by skipfm, unload and retension. EIO and EFBIG give KRO_EBLANK.
constexpr TransRow skipf = common_except({
    {EIO,     KRO_EBLANK},
    {ENXIO,   KRO_ENXIO},
    {EINVAL,  KRO_ENOENT},
    {EFBIG,   KRO_EBLANK},
});
// The skipf row plus EMLINK giving KRO_EBLANK, used for skipfm in the AIX table.
constexpr TransRow skipf_AIX = common_except({
    {EIO,     KRO_EBLANK},
    {ENXIO,   KRO_ENXIO},
    {EINVAL,  KRO_ENOENT},
    {EFBIG,   KRO_EBLANK},
    {EMLINK,  KRO_EBLANK},
});
// Used by rewind and rskipfm. EIO, EFBIG and ENOSPC give KRO_ELEADER.
constexpr TransRow skipr = common_except({
    {EIO,     KRO_ELEADER},
    {ENXIO,   KRO_ENXIO},
    {EINVAL,  KRO_ENOENT},
    {EFBIG,   KRO_ELEADER},
    {ENOSPC,  KRO_ELEADER},
});
// The skipr row plus EMLINK giving KRO_ELEADER, used for rskipfm in the AIX table.
constexpr TransRow skipr_AIX = common_except({
    {EIO,     KRO_ELEADER},
    {ENXIO,   KRO_ENXIO},
    {EINVAL,  KRO_ENOENT},
    {EFBIG,   KRO_ELEADER},
    {ENOSPC,  KRO_ELEADER},
    {EMLINK,  KRO_ELEADER},
});
// Used for rewind in the AIX table. Most motion errors here give KRO_ENOTAPE, while EMLINK gives
// KRO_ELEADER.
constexpr TransRow skiprew_AIX = common_except({
    {EIO,     KRO_ENOTAPE},
    {ENXIO,   KRO_ENOTAPE},
    {EINVAL,  KRO_ENOENT},
    {EFBIG,   KRO_ENOTAPE},
    {ENOSPC,  KRO_ENOTAPE},
    {EROFS,   KRO_ENOTAPE},
    {EMLINK,  KRO_ELEADER},
});
// Used by chall (14). ENOEXEC, EBADF and EROFS give KRO_EPERM, and ENOSPC gives KRO_EIO.
constexpr TransRow chall = common_except({
    {ENXIO,   KRO_ENXIO},
    {ENOEXEC, KRO_EPERM},
    {EBADF,   KRO_EPERM},
    {EEXIST,  KRO_ENOENT},
    {EXDEV,   KRO_ENOENT},
    {EINVAL,  KRO_ENOENT},
    {ENOSPC,  KRO_EIO},
    {EROFS,   KRO_EPERM},
});

} // namespace

// The rows are public C arrays: each is spelled out slot by slot from its
// constant.
static_assert(KRO_ERRNO_SLOTS == 50, "C_ROW spells out 50 slots");
// Ten consecutive slots of r starting at b, as an initializer list.
#define SLOTS10(r, b)                                                                              \
    r[b + 0], r[b + 1], r[b + 2], r[b + 3], r[b + 4], r[b + 5], r[b + 6], r[b + 7], r[b + 8], r[b + 9]
// Five groups of ten spell out slots 0 to 49. Growing KRO_ERRNO_SLOTS needs another group here,
// which the static_assert above enforces.
#define C_ROW(r) {SLOTS10(r, 0), SLOTS10(r, 10), SLOTS10(r, 20), SLOTS10(r, 30), SLOTS10(r, 40)}

// Each array copies its constexpr row at compile time. The unnamed-namespace rows stay internal,
// and only these arrays have C names.
int kro_trans_in[KRO_ERRNO_SLOTS]          = C_ROW(common_row);
int kro_trans_in_Linux[KRO_ERRNO_SLOTS]    = C_ROW(in_Linux);
int kro_trans_in_AIX[KRO_ERRNO_SLOTS]      = C_ROW(in_AIX);
int kro_trans_out[KRO_ERRNO_SLOTS]         = C_ROW(out);
int kro_trans_out_AIX[KRO_ERRNO_SLOTS]     = C_ROW(out_AIX);
int kro_trans_open[KRO_ERRNO_SLOTS]        = C_ROW(open_row);
int kro_trans_skiprec[KRO_ERRNO_SLOTS]     = C_ROW(skiprec);
int kro_trans_skipf[KRO_ERRNO_SLOTS]       = C_ROW(skipf);
int kro_trans_skipf_AIX[KRO_ERRNO_SLOTS]   = C_ROW(skipf_AIX);
int kro_trans_skipr[KRO_ERRNO_SLOTS]       = C_ROW(skipr);
int kro_trans_skipr_AIX[KRO_ERRNO_SLOTS]   = C_ROW(skipr_AIX);
int kro_trans_skiprew_AIX[KRO_ERRNO_SLOTS] = C_ROW(skiprew_AIX);
int kro_trans_chall[KRO_ERRNO_SLOTS]       = C_ROW(chall);

// Tables of tables: one row per operation number.

int *kro_trans_table[KRO_NUM_OPNS] = {
    /*  0 locate    */ kro_trans_in,
    /*  1 read      */ kro_trans_in,
    /*  2 write     */ kro_trans_out,
    /*  3 writefm   */ kro_trans_out,
    /*  4 skiprec   */ kro_trans_skiprec,
    /*  5 skipfm    */ kro_trans_skipf,
    /*  6 rewind    */ kro_trans_skipr,
    /*  7 unload    */ kro_trans_skipf,
    /*  8 retension */ kro_trans_skipf,
    /*  9           */ kro_trans_out,
    /* 10 status    */ kro_trans_in,
    /* 11           */ kro_trans_in,
    /* 12 async     */ kro_trans_in,
    /* 13           */ kro_trans_out,
    /* 14 chall     */ kro_trans_chall,
    /* 15 open      */ kro_trans_open,
    /* 16 rskiprec  */ kro_trans_skiprec,
    /* 17 rskipfm   */ kro_trans_skipr,
};

// Differs from the default table only in the read row. Example: a Linux read failing with errno 5
// gets kro_trans_in_Linux[5], KRO_EBLANK, where the default table gives KRO_EIO.
int *kro_trans_table_Linux[KRO_NUM_OPNS] = {
    /*  0 locate    */ kro_trans_in,
    /*  1 read      */ kro_trans_in_Linux,
    /*  2 write     */ kro_trans_out,
    /*  3 writefm   */ kro_trans_out,
    /*  4 skiprec   */ kro_trans_skiprec,
    /*  5 skipfm    */ kro_trans_skipf,
    /*  6 rewind    */ kro_trans_skipr,
    /*  7 unload    */ kro_trans_skipf,
    /*  8 retension */ kro_trans_skipf,
    /*  9           */ kro_trans_out,
    /* 10 status    */ kro_trans_in,
    /* 11           */ kro_trans_in,
    /* 12 async     */ kro_trans_in,
    /* 13           */ kro_trans_out,
    /* 14 chall     */ kro_trans_chall,
    /* 15 open      */ kro_trans_open,
    /* 16 rskiprec  */ kro_trans_skiprec,
    /* 17 rskipfm   */ kro_trans_skipr,
};

// Differs from the default table in read, write, writefm, skipfm, rewind and rskipfm.
int *kro_trans_table_AIX[KRO_NUM_OPNS] = {
    /*  0 locate    */ kro_trans_in,
    /*  1 read      */ kro_trans_in_AIX,
    /*  2 write     */ kro_trans_out_AIX,
    /*  3 writefm   */ kro_trans_out_AIX,
    /*  4 skiprec   */ kro_trans_skiprec,
    /*  5 skipfm    */ kro_trans_skipf_AIX,
    /*  6 rewind    */ kro_trans_skiprew_AIX,
    /*  7 unload    */ kro_trans_skipf,
    /*  8 retension */ kro_trans_skipf,
    /*  9           */ kro_trans_out,
    /* 10 status    */ kro_trans_in,
    /* 11           */ kro_trans_in,
    /* 12 async     */ kro_trans_in,
    /* 13           */ kro_trans_out,
    /* 14 chall     */ kro_trans_chall,
    /* 15 open      */ kro_trans_open,
    /* 16 rskiprec  */ kro_trans_skiprec,
    /* 17 rskipfm   */ kro_trans_skipr_AIX,
};

// clang-format on
