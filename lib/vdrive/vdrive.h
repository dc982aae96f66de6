// Managing virtual drives from programs: create, remove, list, inspect and
// configure the drives of a drive directory (the directory KRO_VDRIVE
// names). Used by `kro_vdrive`, by tests and by benchmarks.
//
// Every function that can fail returns an empty string on success and a
// full sentence describing the failure otherwise.
#pragma once

#include "vdrive/state.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kro::vdrive {

struct CreateOptions {
    std::string persona = "generic"; // row of the persona table
    std::string vendor;              // empty: the persona's
    std::string product;
    std::string revision;
    std::string serial;       // empty: derived from the drive number
    uint64_t capacity_mb = 0; // 0: the persona's
};

// Creates drive n in `dir` (which must exist): a tape loaded at its
// beginning, position unknown to st, as a freshly started system shows it.
std::string create_drive(const std::string &dir, int n, const CreateOptions &options = {});

// Removes drive n and its tape. Refused while the drive's tape node is open.
std::string remove_drive(const std::string &dir, int n);

// Numbers of the drives in `dir`, ascending.
std::string list_drives(const std::string &dir, std::vector<int> &numbers);

// A copy of the drive's state record.
std::string read_state(const std::string &dir, int n, DriveState &out);

struct TapeObject {
    ObjectKind kind;
    uint32_t length; // 0 for a file mark
};

// The objects of one partition from `first`, at most `max` of them.
std::string tape_objects(const std::string &dir, int n, uint32_t partition,
                         std::vector<TapeObject> &out, uint64_t first = 0,
                         uint64_t max = UINT64_MAX);

// The bytes of block `pos` of a partition.
std::string block_data(const std::string &dir, int n, uint32_t partition, uint64_t pos,
                       std::vector<uint8_t> &out);

// True when both tapes hold the same partitions, objects and bytes.
std::string compare_tapes(const std::string &dir_a, int a, const std::string &dir_b, int b,
                          bool &equal);

// Applies one KEY=VALUE setting (see `kro_vdrive -h` for the keys).
std::string apply_setting(const std::string &dir, int n, const std::string &setting);

// Applies KEY=VALUE settings in order, all or none: a setting that is
// unknown or has a bad value leaves the drive unchanged.
std::string apply_settings(const std::string &dir, int n, const std::vector<std::string> &settings);

// The text of `kro_vdrive show`. A drive that another process keeps busy
// fails with the holder named, and the text holds what its state record
// says (identity, st's memory, settings, faults) without its tape.
std::string describe_drive(const std::string &dir, int n, std::string &text);

// Appends `count` blocks of `length` bytes (reading as zeros) at the end of
// data of the current partition, without writing their bytes: for building
// large tapes quickly.
std::string append_sparse_blocks(const std::string &dir, int n, uint64_t count, uint32_t length);

// The host the drive directory plays (vdrive/host.h tells the layout's
// file and what each setting does).
struct HostLayout {
    int disks = 0;
    bool sysfs = true;
    bool sg = true;
};

// The layout of the drive directory's host; an empty string, or a full
// sentence on a record that cannot be read.
std::string read_host_layout(const std::string &dir, HostLayout &layout);

// Writes the layout and gives each disk its directory and an empty record
// of the commands sent to it.
std::string write_host_layout(const std::string &dir, const HostLayout &layout);

// The record of disk m: one line per command sent to it, the CDB in hex.
std::string disk_record_path(const std::string &dir, int m);

// Parses a drive number as the command line and the device names give it.
bool parse_drive_number(const std::string &text, int &n);

} // namespace kro::vdrive
