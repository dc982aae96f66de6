// The Linux tape driver's magnetic-tape requests, for the operations that
// move the tape and query or set the drive.
#pragma once

#include <cstdint>

namespace kro::st {

// MTIOCTOP operation codes.
namespace op {
inline constexpr int fsf = 1;
inline constexpr int bsf = 2;
inline constexpr int fsr = 3;
inline constexpr int bsr = 4;
inline constexpr int weof = 5;
inline constexpr int rew = 6;
inline constexpr int reten = 9;
inline constexpr int erase = 13;
inline constexpr int setblk = 20;
inline constexpr int setdensity = 21;
inline constexpr int unload = 31;
inline constexpr int compression = 32;
} // namespace op

// Bits of the general status word mt_gstat.
namespace gstat {
inline constexpr std::uint32_t bot = 0x40000000;
inline constexpr std::uint32_t eot = 0x20000000;
inline constexpr std::uint32_t wr_prot = 0x04000000;
inline constexpr std::uint32_t online = 0x01000000;
} // namespace gstat

// Block size in the low bits of mt_dsreg (0: variable); the density code
// above them.
inline constexpr long kBlockSizeMask = 0xFFFFFF;

// What MTIOCGET reports.
struct DriveStatus {
    long type = 0;
    long resid = 0;
    long dsreg = 0;
    long gstat = 0;
    long erreg = 0;
    long fileno = -1;
    long blkno = -1;

    int density_code() const { return static_cast<int>((dsreg >> 24) & 0xff); }
};

// MTIOCTOP on an open tape device: the ioctl's result, errno on failure.
int mtop(int fd, int operation, int count);

// MTIOCGET on an open tape device: the ioctl's result, errno on failure.
int get_status(int fd, DriveStatus &out);

} // namespace kro::st
