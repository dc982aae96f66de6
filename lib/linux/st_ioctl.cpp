// The Linux tape driver's requests through the device door.
#include "linux/st_ioctl.h"

#include <sys/ioctl.h>
#include <sys/mtio.h>

#include "device/device.h"

namespace kro::st {

// These asserts hold the header's operation codes and status bits equal to the kernel's, so a
// mismatch fails the build.
static_assert(op::fsf == MTFSF && op::bsf == MTBSF && op::fsr == MTFSR && op::bsr == MTBSR);
static_assert(op::weof == MTWEOF && op::rew == MTREW && op::reten == MTRETEN);
static_assert(op::erase == MTERASE);
static_assert(op::unload == MTUNLOAD && op::setblk == MTSETBLK);
static_assert(op::setdensity == MTSETDENSITY && op::compression == MTCOMPRESSION);
// Each GMT_ macro masks the word it is given, so an all-ones word yields exactly that macro's bit.
static_assert(gstat::bot == GMT_BOT(0xffffffffu) && gstat::eot == GMT_EOT(0xffffffffu));
static_assert(gstat::wr_prot == GMT_WR_PROT(0xffffffffu));
static_assert(gstat::online == GMT_ONLINE(0xffffffffu));

int mtop(int fd, int operation, int count) {
    // Zeroed so fields besides the operation and count hold nothing stray.
    struct mtop request = {};
    request.mt_op = static_cast<short>(operation);
    request.mt_count = count;
    return kro::device::ioctl(fd, MTIOCTOP, &request);
}

int get_status(int fd, DriveStatus &out) {
    struct mtget g = {};
    const int r = kro::device::ioctl(fd, MTIOCGET, &g);
    // out changes only when the ioctl succeeds; on failure it keeps what it held.
    if (r >= 0) {
        out.type = g.mt_type;
        out.resid = g.mt_resid;
        out.dsreg = g.mt_dsreg;
        out.gstat = g.mt_gstat;
        out.erreg = g.mt_erreg;
        out.fileno = g.mt_fileno;
        out.blkno = g.mt_blkno;
    }
    return r;
}

} // namespace kro::st
