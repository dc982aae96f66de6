// Byte layouts of the SCSI stream commands, sense data and pages the
// virtual drive answers, as named offsets and checked structs.
//
// The virtual drive keeps these declarations of its own on purpose and
// never includes the library's (scsi/sense.h, scsi/pages.h): it stands in
// for the hardware, so it must not share the library's view of the bytes.
// Were both to read one wrong offset, tests against the virtual drive would
// pass while a real drive disagreed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <scsi/sg.h>

namespace kro::vdrive::scsi {

static_assert(sizeof(sg_header) == 36, "the old sg interface header is 36 bytes");

// Operation codes.
enum Opcode : uint8_t {
    kTestUnitReady = 0x00,
    kRewind = 0x01,
    kRequestSense = 0x03,
    kReadBlockLimits = 0x05,
    kRead6 = 0x08,
    kWrite6 = 0x0A,
    kWriteFilemarks6 = 0x10,
    kSpace6 = 0x11,
    kInquiry = 0x12,
    kModeSelect6 = 0x15,
    kErase6 = 0x19,
    kModeSense6 = 0x1A,
    kLoadUnload = 0x1B,
    kLocate10 = 0x2B,
    kReadPosition = 0x34,
    kReportDensitySupport = 0x44,
    kLogSelect = 0x4C,
    kLogSense = 0x4D,
    kReadAttribute = 0x8C,
};

// Status bytes.
inline constexpr uint8_t kGood = 0x00;
inline constexpr uint8_t kCheckCondition = 0x02;
inline constexpr uint8_t kBusy = 0x08;

// Sense keys.
enum SenseKey : uint8_t {
    kNoSense = 0x0,
    kNotReady = 0x2,
    kMediumError = 0x3,
    kHardwareError = 0x4,
    kIllegalRequest = 0x5,
    kUnitAttention = 0x6,
    kDataProtect = 0x7,
    kBlankCheck = 0x8,
    kVolumeOverflow = 0xD,
};

// Additional sense code and qualifier, as ASC << 8 | ASCQ.
enum Asc : uint16_t {
    kNoAdditional = 0x0000,
    kFilemarkDetected = 0x0001,
    kEndOfPartitionDetected = 0x0002,
    kBeginningOfPartitionDetected = 0x0004,
    kInitializingCommandRequired = 0x0402,
    kEndOfDataDetected = 0x0005,
    kWriteError = 0x0C00,
    kUnrecoveredReadError = 0x1100,
    kParameterListLengthError = 0x1A00,
    kInvalidOpcode = 0x2000,
    kInvalidFieldInCdb = 0x2400,
    kInvalidFieldInParameterList = 0x2600,
    kWriteProtected = 0x2700,
    kNotReadyToReadyChange = 0x2800,
    kMediumNotPresent = 0x3A00,
    kInternalTargetFailure = 0x4400,
};

// Fixed-format sense data.
struct FixedSense {
    uint8_t response_code; // 0x70, | 0x80 when INFORMATION is valid
    uint8_t obsolete;
    uint8_t flags_key; // Filemark 0x80, EOM 0x40, ILI 0x20, sense key in bits 0-3
    uint8_t information[4];
    uint8_t additional_length;
    uint8_t command_specific[4];
    uint8_t asc;
    uint8_t ascq;
    uint8_t fru;
    uint8_t key_specific[3];
};
static_assert(sizeof(FixedSense) == 18);
inline constexpr uint8_t kSenseCurrent = 0x70;
inline constexpr uint8_t kSenseValid = 0x80;
inline constexpr uint8_t kSenseFilemark = 0x80;
inline constexpr uint8_t kSenseEom = 0x40;
inline constexpr uint8_t kSenseIli = 0x20;
// REQUEST SENSE answers up to 32 bytes: the fixed part and 14 vendor bytes.
inline constexpr size_t kLongSenseLength = 32;

// CDB fields.
namespace cdb {
inline constexpr size_t kOpcode = 0;
inline constexpr size_t kByte1 = 1;
// 6-byte commands: a 24-bit length or count in bytes 2-4.
inline constexpr size_t kLength6 = 2;
inline constexpr size_t kAllocation6 = 4; // INQUIRY, MODE SENSE/SELECT, REQUEST SENSE
inline constexpr uint8_t kFixed = 0x01;   // READ/WRITE(6) byte 1
inline constexpr uint8_t kSili = 0x02;    // READ(6) byte 1
inline constexpr uint8_t kEvpd = 0x01;    // INQUIRY byte 1
inline constexpr size_t kPageCode = 2;    // INQUIRY, MODE SENSE, LOG SENSE
inline constexpr uint8_t kDbd = 0x08;     // MODE SENSE byte 1
inline constexpr uint8_t kLoad = 0x01;    // LOAD/UNLOAD byte 4
inline constexpr uint8_t kRetension = 0x02;
inline constexpr uint8_t kLoadEot = 0x04;
inline constexpr uint8_t kSpaceCodeMask = 0x07; // SPACE byte 1
inline constexpr uint8_t kSpaceBlocks = 0;
inline constexpr uint8_t kSpaceFilemarks = 1;
inline constexpr uint8_t kSpaceEod = 3;
inline constexpr uint8_t kWriteSetmarks = 0x02;         // WRITE FILEMARKS byte 1
inline constexpr uint8_t kLocateChangePartition = 0x02; // LOCATE byte 1
inline constexpr size_t kLocateAddress = 3;             // 4 bytes
inline constexpr size_t kLocatePartition = 8;
inline constexpr uint8_t kReadPositionServiceMask = 0x1F; // 0 or 1: short form
inline constexpr size_t kAllocation10 = 7; // LOG SENSE, REPORT DENSITY SUPPORT: 2 bytes
inline constexpr uint8_t kLogPcr = 0x02;   // LOG SELECT byte 1
inline constexpr uint8_t kLogPpc = 0x02;   // LOG SENSE byte 1
inline constexpr uint8_t kPageControlMask = 0xC0;
inline constexpr uint8_t kPageCodeMask = 0x3F;
} // namespace cdb

// Standard INQUIRY data as this drive returns it.
struct InquiryData {
    uint8_t device_type; // 0x01 sequential access
    uint8_t rmb;         // 0x80 removable medium
    uint8_t version;
    uint8_t response_format;
    uint8_t additional_length;
    uint8_t flags[3];
    char vendor[8];
    char product[16];
    char revision[4];
    uint8_t vendor_specific[20];
};
static_assert(sizeof(InquiryData) == 56);
inline constexpr uint8_t kSequentialAccess = 0x01;
inline constexpr uint8_t kRemovable = 0x80;
inline constexpr uint8_t kVpdSupportedPages = 0x00;
inline constexpr uint8_t kVpdSerialNumber = 0x80;

// READ BLOCK LIMITS data.
struct BlockLimits {
    uint8_t granularity;
    uint8_t max_length[3];
    uint8_t min_length[2];
};
static_assert(sizeof(BlockLimits) == 6);

// READ POSITION, short form.
struct ReadPositionShort {
    uint8_t flags; // BOP 0x80, EOP 0x40, BPU 0x04
    uint8_t partition;
    uint8_t reserved[2];
    uint8_t first_block[4];
    uint8_t last_block[4];
    uint8_t reserved2;
    uint8_t blocks_in_buffer[3];
    uint8_t bytes_in_buffer[4];
};
static_assert(sizeof(ReadPositionShort) == 20);
inline constexpr uint8_t kPositionBop = 0x80;
inline constexpr uint8_t kPositionEop = 0x40;
inline constexpr uint8_t kPositionUnknown = 0x04;

// MODE SENSE(6)/MODE SELECT(6) parameter header and block descriptor.
struct ModeHeader6 {
    uint8_t data_length; // bytes after this one (MODE SENSE; 0 in MODE SELECT)
    uint8_t medium_type;
    uint8_t device_specific; // WP 0x80, buffered mode 0x10
    uint8_t block_descriptor_length;
};
static_assert(sizeof(ModeHeader6) == 4);
inline constexpr uint8_t kModeWriteProtect = 0x80;
inline constexpr uint8_t kModeBuffered = 0x10;

struct BlockDescriptor {
    uint8_t density;
    uint8_t blocks[3];
    uint8_t reserved;
    uint8_t block_length[3];
};
static_assert(sizeof(BlockDescriptor) == 8);

// Mode page 0x0F, data compression.
struct CompressionPage {
    uint8_t code;    // 0x0F
    uint8_t length;  // 14
    uint8_t dce_dcc; // DCE 0x80, DCC 0x40
    uint8_t dde;     // DDE 0x80
    uint8_t compression_algorithm[4];
    uint8_t decompression_algorithm[4];
    uint8_t reserved[4];
};
static_assert(sizeof(CompressionPage) == 16);
inline constexpr uint8_t kCompressionPageCode = 0x0F;
inline constexpr uint8_t kDce = 0x80;
inline constexpr uint8_t kDcc = 0x40;
inline constexpr uint8_t kDde = 0x80;

// Mode page 0x10, device configuration.
struct DeviceConfigurationPage {
    uint8_t code;   // 0x10
    uint8_t length; // 14
    uint8_t active_format;
    uint8_t active_partition;
    uint8_t write_buffer_full_ratio;
    uint8_t read_buffer_empty_ratio;
    uint8_t write_delay[2];
    uint8_t flags8; // BIS 0x20 ...
    uint8_t gap_size;
    uint8_t flags10; // EOD defined, EEG 0x10, SEW 0x08
    uint8_t buffer_size_at_early_warning[3];
    uint8_t select_compression; // 1: compression on
    uint8_t flags15;
};
static_assert(sizeof(DeviceConfigurationPage) == 16);
inline constexpr uint8_t kDeviceConfigurationPageCode = 0x10;

// Mode page 0x11, medium partition (header part; two bytes per partition size follow).
struct PartitionPageHeader {
    uint8_t code;   // 0x11
    uint8_t length; // 6 + 2 * number of sizes
    uint8_t max_additional;
    uint8_t additional_defined;
    uint8_t flags; // FDP 0x80, SDP 0x40, IDP 0x20, PSUM 0x18
    uint8_t medium_format_recognition;
    uint8_t partition_units;
    uint8_t reserved;
};
static_assert(sizeof(PartitionPageHeader) == 8);
inline constexpr uint8_t kPartitionPageCode = 0x11;
inline constexpr uint8_t kIdp = 0x20;
inline constexpr uint8_t kPsumMask = 0x18;
inline constexpr uint8_t kPsumMegabytes = 0x10;
inline constexpr uint8_t kPsumPowerOfTen = 0x18; // 10^n bytes, n in partition_units
inline constexpr uint8_t kPartitionUnitsMask = 0x0F;
inline constexpr uint8_t kGigabyteUnits = 9;
inline constexpr uint8_t kAllPages = 0x3F;

// LOG SENSE page header and parameter header.
struct LogPageHeader {
    uint8_t code;
    uint8_t subpage;
    uint8_t length[2];
};
static_assert(sizeof(LogPageHeader) == 4);
struct LogParameterHeader {
    uint8_t code[2];
    uint8_t control;
    uint8_t length;
};
static_assert(sizeof(LogParameterHeader) == 4);
inline constexpr uint8_t kLogSupportedPages = 0x00;
inline constexpr uint8_t kLogWriteErrors = 0x02;
inline constexpr uint8_t kLogReadErrors = 0x03;
// Parameters of the error counter pages.
inline constexpr uint16_t kLogCorrectedErrors = 0x0003;
inline constexpr uint16_t kLogBytesProcessed = 0x0005;
inline constexpr uint16_t kLogUncorrectedErrors = 0x0006;

// REPORT DENSITY SUPPORT: header and one descriptor per density.
struct DensityReportHeader {
    uint8_t available_length[2];
    uint8_t reserved[2];
};
static_assert(sizeof(DensityReportHeader) == 4);
struct DensityDescriptor {
    uint8_t primary_code;
    uint8_t secondary_code;
    uint8_t flags; // WRTOK 0x80, DUP 0x40, DEFLT 0x20
    uint8_t reserved[2];
    uint8_t bits_per_mm[3];
    uint8_t media_width[2];
    uint8_t tracks[2];
    uint8_t capacity_mb[4];
    char organization[8];
    char name[8];
    char description[20];
};
static_assert(sizeof(DensityDescriptor) == 52);
inline constexpr uint8_t kDensityWriteOk = 0x80;
inline constexpr uint8_t kDensityDefault = 0x20;

// Big-endian helpers for the byte arrays above.
inline void put_be(uint8_t *p, size_t n, uint64_t v) {
    for (size_t i = 0; i < n; ++i)
        p[n - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint64_t get_be(const uint8_t *p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}
// A signed 24-bit count (SPACE).
inline int32_t get_s24(const uint8_t *p) {
    int32_t v = static_cast<int32_t>(get_be(p, 3));
    return (v & 0x800000) ? v - 0x1000000 : v;
}

} // namespace kro::vdrive::scsi
