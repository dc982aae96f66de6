// Writing a volume label as the first block of a tape, followed by the
// file marks that end the label's file.
#include <cstring>

#include "entry/entry_checks.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/labels.h"

extern "C" int kro_write_vol_label(kro_descriptor d, int type, const char *volume) {
    if (kro::entry_checks(d, kro::rules::kro_write_vol_label) < 0 ||
        kro::check_pointer(volume, "kro_write_vol_label", "volume label") < 0)
        return -1;

    int r = kro_rewind(d);
    if (r < 0)
        return r;

    // The block the label is built in; every label starts from zeros, so
    // the bytes a fixed block size adds after the label are zeros too.
    char label_block[KRO_LABEL_BLOCK_SIZE] = {};
    int length = kro_format_label(label_block, sizeof label_block, volume,
                                  static_cast<int>(std::strlen(volume)), type);
    if (length < 0)
        return length;

    // A fixed block size (positive; -1 stands for "as the drive is set")
    // makes the label one whole block.
    const int block_size = d->default_blocksize;
    if (block_size > 0) {
        const long rounded = (static_cast<long>(length) + block_size - 1) / block_size * block_size;
        if (rounded > KRO_LABEL_BLOCK_SIZE) {
            kro_errno = KRO_EBLKSIZE;
            kro_eprintf("kro_write_vol_label: the label of %d bytes rounded up to the block size "
                        "of %d would exceed the label block of %d bytes",
                        length, block_size, KRO_LABEL_BLOCK_SIZE);
            return -1;
        }
        length = static_cast<int>(rounded);
    }

    r = kro_write(d, label_block, length);
    if (r < 0)
        return r;
    // Closing writes the file marks owed after the write and leaves their
    // failure in kro_errno; a label without them is no success.
    if (kro_close_dev(d) < 0 || kro_errno != KRO_SUCCESS)
        return -1;
    return kro_skip_fm(d, 1);
}
