// SCSI command templates and reply layouts used by the statistics collection.
//
// Nothing but data: every CDB the collection sends, every byte offset it
// reads, and the tables that map log-page parameters and model quirks onto
// statistic numbers, as the decoders in stats/decode.cpp read them. The
// virtual drive does not use them: it stands in for the hardware and keeps
// its own declarations (vdrive/scsi_layout.h), so a wrong offset here shows
// as a disagreement with the drive instead of agreeing with itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kro::scsi {

// ---- Command templates -----------------------------------------------------

// One receiving query: its CDB, the bytes asked for and the name the
// transport puts into messages.
struct Query {
    const char *op;
    std::array<std::uint8_t, 16> cdb; // cdb_len bytes used
    int cdb_len;
    int reply_len;
};

inline constexpr int kQueryTimeout = 10; // seconds, every statistics query

/* clang-format off */
inline constexpr Query kTestUnitReady  {"Test Unit Ready",        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00},                     6,  0};
inline constexpr Query kRequestSense   {"Req Sense",              {0x03, 0x00, 0x00, 0x00, 0x12, 0x00},                     6, 18};
inline constexpr Query kInquiry        {"Inquiry",                {0x12, 0x00, 0x00, 0x00, 0x38, 0x00},                     6, 56};
inline constexpr Query kRequestSense32 {"Req Sense",              {0x03, 0x00, 0x00, 0x00, 0x20, 0x00},                     6, 32};
inline constexpr Query kInquirySerial  {"Inquiry",                {0x12, 0x01, 0x80, 0x00, 0x1C, 0x00},                     6, 28};
inline constexpr Query kModeSense      {"mode sense",             {0x1A, 0x00, 0x00, 0x00, 0x0C, 0x00},                     6, 12};
inline constexpr Query kModeSenseP0F   {"mode sense",             {0x1A, 0x08, 0x0F, 0x00, 0x14, 0x00},                     6, 20};
inline constexpr Query kModeSenseP10   {"mode sense",             {0x1A, 0x08, 0x10, 0x00, 0x14, 0x00},                     6, 20};
inline constexpr Query kModeSenseP20   {"mode sense",             {0x1A, 0x08, 0x20, 0x00, 0x0A, 0x00},                     6, 20};
inline constexpr Query kReadPosition   {"Read Position",          {0x34, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 10, 20};
inline constexpr Query kLogSense       {"Log Sense",              {0x4D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00}, 10, 1028};
inline constexpr Query kDensitySupport {"Report Density Support", {0x44, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00}, 10, 160}; // length by model
inline constexpr Query kModeSenseP21   {"Mode Sense, 0x21",       {0x1A, 0x00, 0x21, 0x00, 0x12, 0x00},                     6, 18};
// READ ATTRIBUTE, attribute values of partition 0 from attribute 0, 4096 bytes.
inline constexpr Query kReadAttribute  {"Read Attribute",         {0x8C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00}, 16, 4096};
/* clang-format on */

// LOG SENSE: byte 2 carries the page code; 0x40 asks for cumulative values.
inline constexpr int kLogSensePageByte = 2;
inline constexpr std::uint8_t kLogSenseCumulative = 0x40;
inline constexpr std::uint8_t kLogPageList = 0x00;

// Receive buffer of one query; the page list has a buffer of its own.
inline constexpr std::size_t kReplyBufferSize = 1028;

// Fixed-format sense data: scsi/sense.h.

// ---- INQUIRY --------------------------------------------------------------

namespace inquiry {
inline constexpr std::size_t kVersion = 2; // low 2 bits: lookup digit
inline constexpr std::size_t kVendor = 8;
inline constexpr std::size_t kVendorLen = 8;
inline constexpr std::size_t kProduct = 16;
inline constexpr std::size_t kProductLen = 16;
inline constexpr std::size_t kRevision = 32;
inline constexpr std::size_t kRevisionShort = 4;
inline constexpr std::size_t kRevisionLong = 8;
inline constexpr std::size_t kLength = 56;
static_assert(kRevision + kRevisionLong <= kLength);

// Unit serial number page.
inline constexpr std::size_t kSerialPageLength = 3;
inline constexpr std::size_t kSerial = 4;
inline constexpr std::size_t kSerialReply = 28;
} // namespace inquiry

// ---- MODE SENSE(6) --------------------------------------------------------

namespace mode {
// Parameter header.
inline constexpr std::size_t kDataLength = 0; // bytes after this one
inline constexpr std::size_t kMediumType = 1;
inline constexpr std::size_t kDeviceSpecific = 2; // bit 7 write protect
inline constexpr std::uint8_t kWriteProtect = 0x80;
inline constexpr std::size_t kBlockDescriptorLength = 3;
inline constexpr std::size_t kHeaderLength = 4;
// Block descriptor, right behind the header.
inline constexpr std::size_t kDensityCode = 4;
inline constexpr std::size_t kBlockCount = 5;  // 3 bytes
inline constexpr std::size_t kBlockLength = 9; // 3 bytes
inline constexpr std::size_t kBlockDescriptorSize = 8;
inline constexpr std::size_t kWithDescriptor = kHeaderLength + kBlockDescriptorSize;
// Each page: its code (low 6 bits) and its length, then the page.
inline constexpr std::size_t kPageHeader = 2;
inline constexpr std::uint8_t kPageCodeMask = 0x3F;

// Pages asked for with DBD set: the page starts right behind the header.
inline constexpr std::size_t kP0fCompression = kHeaderLength + 2; // bit 7 DCE
inline constexpr std::uint8_t kDce = 0x80;
inline constexpr std::size_t kP10Compression = kHeaderLength + 14; // algorithm byte
inline constexpr std::size_t kP20Flags = kHeaderLength + 3;        // bit 5 density, 6 compression
inline constexpr std::uint8_t kP20Density = 0x20;
inline constexpr std::uint8_t kP20Compression = 0x40;
// Page 0x21 asked for with the block descriptor: the page starts at 12.
inline constexpr std::size_t kP21Partition = kWithDescriptor + 3; // bits 6-1

static_assert(kP10Compression < 20 && kP21Partition < 18);
} // namespace mode

// ---- READ POSITION, short form ---------------------------------------------

namespace position {
inline constexpr std::size_t kFlags = 0; // bit 7 BOP, 6 EOP
inline constexpr std::uint8_t kBop = 0x80;
inline constexpr std::uint8_t kEop = 0x40;
inline constexpr std::size_t kPartition = 1;
inline constexpr std::size_t kFirstBlock = 4; // 4 bytes
inline constexpr std::size_t kLastBlock = 8;  // 4 bytes
inline constexpr std::size_t kLength = 20;
} // namespace position

// ---- LOG SENSE -------------------------------------------------------------

namespace log {
inline constexpr std::size_t kPageCode = 0; // low 6 bits
inline constexpr std::uint8_t kPageCodeMask = 0x3F;
inline constexpr std::size_t kPageLength = 2; // 2 bytes
inline constexpr std::size_t kHeaderLength = 4;
// Parameter header, relative to the parameter.
inline constexpr std::size_t kParamCode = 0; // 2 bytes
inline constexpr std::size_t kParamControl = 2;
inline constexpr std::size_t kParamLength = 3;
inline constexpr std::size_t kParamHeader = 4;
// The control byte's format and linking field: an ASCII format list holds
// text, the other formats numbers.
inline constexpr std::uint8_t kParamFormatMask = 0x03;
inline constexpr std::uint8_t kParamFormatAscii = 0x01;
// Longest value read as a number; longer values count as 0.
inline constexpr std::size_t kMaxNumericValue = 7;
// Page 0x31: values read at fixed places, not searched.
inline constexpr std::size_t kP31Remaining = 8; // 4 bytes
inline constexpr std::size_t kP31Capacity = 24; // 4 bytes
inline constexpr double kP31Unit = 1000;
// Page 0x32's own first byte, which keeps its error counters unstored.
inline constexpr std::uint8_t kP32Marker = 0x32;
} // namespace log

// ---- READ ATTRIBUTE, attribute values ---------------------------------------

namespace attribute {
inline constexpr std::size_t kAvailableData = 0; // 4 bytes: attribute bytes that follow
inline constexpr std::size_t kHeaderLength = 4;
// Each attribute, relative to its start: identifier, read-only bit and
// format, value length, value.
inline constexpr std::size_t kId = 0;     // 2 bytes
inline constexpr std::size_t kFormat = 2; // bits 1-0: 0 binary, 1 ASCII, 2 text
inline constexpr std::size_t kLength = 3; // 2 bytes
inline constexpr std::size_t kValue = 5;
static_assert(kValue == kLength + 2);
} // namespace attribute

// ---- REPORT DENSITY SUPPORT -----------------------------------------------

namespace density {
inline constexpr std::size_t kCapacityBytes = 4;
inline constexpr double kMegabyte = 1000000;
} // namespace density

} // namespace kro::scsi
