// Verifying the mounted volume before use: a tape is in the drive, its
// first block carries the expected label type and volume name, and its
// write protection is as expected.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "entry/keep_outcome.h"
#include "entry/entry_checks.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/helpers.h"
#include "kro/labels.h"

namespace {

constexpr const char *kOpName = "kro_verify_vol_label";

int fail(int code, const char *message) {
    kro_errno = code;
    kro_eprintf("%s", message);
    return -1;
}

// The tape driver answers a read at the start of a blank tape as it answers
// a media error (EIO, and no end-of-data mark in its status); a read through
// SCSI pass-through tells the two apart. True, with KRO_EBLANK set, when the
// tape is blank; otherwise the read's own error stands.
bool blank_after_all(kro_descriptor d) {
    kro::KeepOutcome read_error;
    if (kro_verify_blank(d) >= 0 || kro_errno != KRO_EBLANK)
        return false;
    read_error.dismiss();
    return true;
}

// Reads the first block and compares its label with the expected one.
int check_label(kro_descriptor d, int type, char *volume) {
    const int size = kro_get_max_blocksize(d);
    if (size < 0)
        return size;
    std::unique_ptr<char, decltype(&std::free)> block(
        static_cast<char *>(std::malloc(static_cast<std::size_t>(size) + 1)), std::free);
    if (!block) {
        kro_errno = KRO_ENOMEM;
        kro_eprintf("kro_verify_vol_label: Unable to allocate block to read header, errno %d",
                    errno);
        return -1;
    }
    if (type == KRO_ANSI_HEADER)
        kro_to_upper(volume);
    std::memset(block.get(), 0, static_cast<std::size_t>(size) + 1);

    int n = kro_read(d, block.get(), size);
    if (n < 0 && kro_errno == KRO_EIO && blank_after_all(d))
        n = -1;
    const char *found = nullptr;
    int found_length = 0;
    const int found_type = kro_guess_label(block.get(), n, &found, &found_length);
    if (found_type < 0)
        return found_type;

    const std::size_t expected_length = std::strlen(volume);
    const bool same_name =
        found_length == 0 || (expected_length == static_cast<std::size_t>(found_length) &&
                              std::strncmp(found, volume, expected_length) == 0);
    if (found_type == type && same_name)
        return 0;

    if (found_type != type) {
        kro_errno = KRO_EWRONGVOLTYP;
        kro_eprintf("kro_verify_vol_label: expected %s header, but got %s",
                    kro_label_type_names[type], kro_label_type_names[found_type]);
        return -1;
    }
    kro_errno = KRO_EWRONGVOL;
    const int shown = found_length < KRO_MAX_LABEL_LENGTH ? found_length : KRO_MAX_LABEL_LENGTH;
    kro_eprintf("kro_verify_vol_label: expected vol '%s', but got '%.*s'.", volume, shown, found);
    return -1;
}

} // namespace

extern "C" int kro_verify_vol_label(kro_descriptor d, int type, char *volume, int time_out,
                                    int protect) {
    kro::begin_operation(kOpName);
    if (kro::check_pointer(d, kOpName, "kro_descriptor") < 0 ||
        kro::check_pointer(volume, kOpName, "volume label") < 0)
        return -1;
    if (type < 0 || type >= KRO_MAX_HEADER) {
        kro_errno = KRO_ENOTSUPPORTED;
        kro_eprintf("kro_verify_vol_label: unsupported type number %d", type);
        return -1;
    }

    const int status = kro_status(d, time_out);
    if (status < 0)
        return status;
    // A busy drive answers with KRO_BUSY alone: it is not an empty one.
    if (status & KRO_BUSY)
        return fail(KRO_EBUSY, "kro_verify_vol_label: the drive is busy");
    if (!(status & KRO_ONLINE))
        return fail(KRO_ENOTAPE, "kro_verify_vol_label: the drive is empty");

    const int rewound = kro_rewind(d);
    if (rewound < 0)
        return rewound;

    if (type != KRO_DONTCHECK_HEADER) {
        const int checked = check_label(d, type, volume);
        if (checked < 0)
            return checked;
    }

    if ((status & KRO_PROT) && protect == 0)
        return fail(KRO_EROFS, "kro_verify_vol_label: unexpected write protection");
    if (!(status & KRO_PROT) && protect == 1)
        return fail(KRO_ERWFS, "kro_verify_vol_label: missing expected write protection");
    return 0;
}
