// Byte layouts of the four volume headers the library writes and
// recognises. Offsets count from the first byte of the block.
#pragma once

#include <cstddef>
#include <string_view>

namespace kro::labels {

// ---- ANSI volume label: 80 characters ----------------------------------------
namespace ansi {
inline constexpr int kLength = 80;
inline constexpr std::string_view kMagic = "VOL1";
inline constexpr int kNameAt = 4;
inline constexpr int kNameLength = 6;
// Everything but the last character, the version; the fields after the
// name are a blank, the owner field, the "kro" implementation field and
// blank reserved fields.
inline constexpr const char *kFormat = "VOL1%-6.6s%-1.1s%-13.13s%-13.13s%-14.14s%-28.28s";
inline constexpr const char *kImplementation = "kro";
inline constexpr int kVersionAt = 79;
inline constexpr char kDefaultVersion = '4';
} // namespace ansi

// ---- Text header: lines, the first the volume name ----------------------------
namespace text {
inline constexpr int kLength = 2048;
inline constexpr int kLengthMultiple = 1024; // what a text block's length must be
inline constexpr const char *kFormat = "%s\n%s\n%s\n%s\n";
inline constexpr const char *kExpiry = "never";
inline constexpr const char *kArchiver = "cpio";
inline constexpr const char *kBlocking = "16k";
} // namespace text

// ---- tar header: the first record of a 10240-byte block ------------------------
namespace tar {
inline constexpr int kLength = 10240;
inline constexpr int kNameAt = 0;
inline constexpr int kNameField = 100; // the name and its terminator
inline constexpr int kMagicAt = 257;
inline constexpr std::string_view kRecognisedMagic = "usta";

// The fields after the name; each text is written with its terminating
// zero byte.
struct Field {
    int at;
    std::string_view text;
};
// clang-format off
inline constexpr Field kFields[] = {
    {100, "000644 "},                          // mode
    {108, "003305 "},                          // owner
    {116, "00000000000 06075503544 014150"},   // group, size, time, checksum
    {154, " 0"},                               // type flag
    {257, "ustar"},                            // magic
    {264, "00nobody"},                         // version, owner name
    {297, "00other"},                          // group name
};
// clang-format on
static_assert(kFields[0].at == kNameAt + kNameField);
static_assert(kFields[2].at + kFields[2].text.size() == 146); // its zero byte at 146
static_assert(kFields[4].at == kMagicAt && kFields[4].text.substr(0, 4) == kRecognisedMagic);
static_assert(kFields[6].at + kFields[6].text.size() == 304);
} // namespace tar

// ---- cpio header (ASCII, with checksum field) and its trailer ------------------
namespace cpio {
inline constexpr int kLength = 512;
inline constexpr std::string_view kRecognisedMagic = "0707";
inline constexpr std::string_view kHeader =
    "070701000086f6000081a4000006c5000011ad0000000130f68764000000000000001e"
    "0000000500000000000000000000000a00000000";
inline constexpr int kNameAt = 110;
// Follows the name's zero byte directly, with a zero byte of its own.
inline constexpr std::string_view kTrailer =
    "0007070100000000000000000000000000000000000000010000000000000000000000000000000000000000000000"
    "000000000b00000000TRAILER!!!";
static_assert(kHeader.size() == kNameAt);
static_assert(kTrailer.size() == 122);
// The longest name that leaves room for its zero byte and the trailer.
inline constexpr int kMaxName = kLength - kNameAt - 1 - static_cast<int>(kTrailer.size()) - 1;
static_assert(kMaxName == 278);
} // namespace cpio

// Size of the formatter's copy of the volume name.
inline constexpr int kNameBufferSize = 512;

} // namespace kro::labels
