// Checking that a tape is blank: one read at the beginning of the tape,
// sent as a SCSI command so that the drive itself reports blank tape. A
// drive whose SCSI access needs root is asked through kro_suid.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "background/suid_helper.h"
#include "entry/entry_checks.h"
#include "kro/drive.h"
#include "kro/errors.h"
#include "kro/helpers.h"

namespace {

constexpr const char *kOpName = "kro_verify_blank";

// Sends reads through SCSI pass-through while it lives, then restores the
// descriptor's own choice.
class ReadsThroughScsi {
  public:
    explicit ReadsThroughScsi(kro_descriptor d) : d_(d), had_(d->scsi_ops & KRO_OP_READ) {
        d_->scsi_ops |= KRO_OP_READ;
    }
    ~ReadsThroughScsi() {
        if (!had_)
            d_->scsi_ops &= ~KRO_OP_READ;
    }
    ReadsThroughScsi(const ReadsThroughScsi &) = delete;
    ReadsThroughScsi &operator=(const ReadsThroughScsi &) = delete;

  private:
    kro_descriptor d_;
    bool had_;
};

} // namespace

extern "C" int kro_verify_blank(kro_descriptor d) {
    kro::begin_operation(kOpName);
    if (kro::check_pointer(d, kOpName, "kro_descriptor") < 0)
        return -1;

    if (kro::needs_suid_helper(d))
        return kro::run_suid_helper(d, {"-v", d->basename},
                                    "kro_verify_blank: exec of kro_suid failed");

    const int size = kro_get_max_blocksize(d);
    if (size < 0)
        return size;
    std::unique_ptr<char, decltype(&std::free)> block(
        static_cast<char *>(std::malloc(static_cast<std::size_t>(size) + 1)), std::free);
    if (!block) {
        // Without a block nothing was read: no answer, and certainly not
        // "not blank".
        const int error = errno;
        std::fprintf(stderr, "unable to allocate buffer for copy, errno %d", error);
        kro_errno = KRO_ENOMEM;
        kro_eprintf("kro_verify_blank: unable to allocate a block of %d bytes, errno %d", size,
                    error);
        return -1;
    }

    ReadsThroughScsi scsi(d);
    kro_rewind(d); // a failed rewind shows in the read
    return kro_read(d, block.get(), size);
}
