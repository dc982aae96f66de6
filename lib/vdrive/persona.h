// What a model of drive answers: its identity, densities, limits and the
// mode and log pages it has. Drive differences are rows of the persona
// table (persona_table.cpp), never branches in the emulation.
#pragma once

#include <cstdint>
#include <span>

namespace kro::vdrive {

// Bits of Persona::mode_pages.
inline constexpr uint32_t kModePageCompression = 1u << 0; // 0x0F data compression
inline constexpr uint32_t kModePageConfig = 1u << 1;      // 0x10 device configuration
inline constexpr uint32_t kModePagePartition = 1u << 2;   // 0x11 medium partition
// Page 0x11 reports its sizes in 10^9-byte units (PSUM 11b, partition units
// 9), as LTO drives do, and takes them so besides megabytes.
inline constexpr uint32_t kModePagePartitionGigabytes = 1u << 3;

struct Persona {
    const char *key; // name used by `kro_vdrive create --persona`
    const char *vendor;
    const char *product;
    const char *revision;
    uint8_t version;         // INQUIRY byte 2 (2: SCSI-2)
    uint8_t default_density; // density code of a fresh tape
    uint8_t densities[12];   // codes MODE SELECT accepts besides 0; 0 ends the list
    uint32_t min_block;      // READ BLOCK LIMITS
    uint32_t max_block;
    uint32_t mode_pages;          // kModePage* bits
    uint8_t max_partitions;       // additional partitions the drive allows
    uint64_t default_capacity_mb; // tape size when `create` gives none
};

std::span<const Persona> persona_table();

// The row whose key is `key`; nullptr if none.
const Persona *find_persona(const char *key);

// The row of a state's persona index, the first row for a bad index.
const Persona &persona_at(uint32_t index);

} // namespace kro::vdrive
