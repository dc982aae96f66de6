// The persistent records of a virtual drive.
//
// A drive lives in DIR/drive<N>/. Its `state` file holds one DriveState
// record, mapped shared into every process that opens the drive, so that
// what a real kernel and a real drive would remember between processes
// (the tape's shape, the st driver's position and end-of-file state, the
// settings, the faults) survives any process. Per partition p there are:
//   p<p>.idx  one IndexRecord per logical object (block or file mark), so
//             object k is found at once (the file is read through a mapping);
//   p<p>.dat  the block bytes, back to back (sparse where never written);
//   p<p>.fm   the positions of the file marks, ascending, one uint64 each,
//             for O(log n) file spacing.
// The counts of the state record say where the recorded data ends; the
// files may run on beyond it with what an earlier recording left there
// (the index also grows ahead in steps), as a cartridge keeps its length.
// Beside it, `state.lock` holds one SharedLock: the operation lock and the
// index generation, set up by the first process that opens the drive after
// the machine started, and what makes every change all or nothing: the
// state record as it was before the change in progress, with `journal`
// holding the image bytes the change wrote over (JournalEntry records, each
// followed by the old bytes).
// Every field has a fixed width; the layout is checked below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>

namespace kro::vdrive {

inline constexpr char kStateMagic[8] = {'K', 'R', 'O', 'V', 'D', 'R', 'V', '1'};
inline constexpr uint32_t kStateVersion = 1;
inline constexpr int kMaxPartitions = 64;
inline constexpr uint32_t kMaxBlockBytes = 16u << 20;
inline constexpr int kMaxDriveNumber = 99999;

enum class ObjectKind : uint32_t { Block = 1, FileMark = 2 };

struct IndexRecord {
    uint64_t data_offset; // where the block's bytes start in p<p>.dat
    uint32_t length;      // block bytes; 0 for a file mark
    uint32_t kind;        // ObjectKind
};
static_assert(sizeof(IndexRecord) == 16);

struct PartitionState {
    uint64_t objects;   // blocks and file marks before end of data
    uint64_t filemarks; // file marks among them
    uint64_t data_end;  // bytes of p<p>.dat in use
    uint64_t capacity;  // bytes the partition holds
};
static_assert(sizeof(PartitionState) == 32);

// The st driver's end-of-file state, named as the driver names it.
enum class StEof : uint8_t {
    NoEof,    // nothing special
    FmHit,    // a fixed-block read crossed a file mark and returned data; the
              // next read returns 0
    Fm,       // the last read, space or file-mark write ended just after a file mark
    EomOk,    // a write reached the early-warning zone; the next write is refused
    EomError, // a write was refused in the early-warning zone; the next one goes
    Eod1,     // a read met end of data just after a file mark and returned 0 once
    Eod,      // st knows it is at end of data: reads fail with EIO
};

// What st is doing with the tape: it writes a file mark at close or before
// backward motion when the last thing done was a write.
enum class StRw : uint8_t { Idle, Reading, Writing };

// The st driver's in-kernel memory of the drive (the kernel outlives processes).
struct StState {
    int64_t file;      // mt_fileno, -1 unknown
    int64_t block;     // mt_blkno, -1 unknown
    uint8_t eof;       // StEof
    uint8_t rw;        // StRw
    uint8_t density;   // shown in mt_dsreg
    uint8_t open_node; // 0 none, 1 rewinding, 2 non-rewinding: the st node
                       // open now; its close is owed if its process died
    uint8_t pad[4];
    uint32_t soft_errors; // low 16 bits of mt_erreg
    uint32_t pad2;
};
static_assert(sizeof(StState) == 32);

// Faults injected by an operator or a test, kept with the drive.
struct Faults {
    int64_t read_error_file; // -1: none
    int64_t read_error_block;
    int64_t write_error_file; // -1: none
    int64_t write_error_block;
    uint64_t early_warning_at; // bytes into the partition; 0: from the capacity
    uint64_t end_at;           // bytes into the partition; 0: the capacity
    uint8_t hardware_error;    // 1: HARDWARE ERROR instead of MEDIUM ERROR
    uint8_t not_ready;         // drive behaves as if it held no tape
    uint8_t busy;              // drive answers BUSY; st opens fail with EBUSY
    uint8_t corrupt_reply;     // 0 off, 1 truncate data-in replies, 2 garble them
    uint32_t recovered_every;  // every Nth block moved needs a recovery; 0: none
    uint64_t tape_alerts;      // TapeAlert flags raised: bit n-1 for flag n
};
static_assert(sizeof(Faults) == 64);

// Log page counters (write errors page 0x02, read errors page 0x03).
struct LogCounters {
    uint64_t write_bytes;
    uint64_t write_blocks;
    uint64_t write_errors; // not recovered
    uint64_t read_bytes;
    uint64_t read_blocks;
    uint64_t read_errors; // not recovered
    uint64_t write_corrected;
    uint64_t read_corrected;
};
static_assert(sizeof(LogCounters) == 64);

// The cartridge's own memory: who made it, what it is called, and its life
// across loads and across resets of the drive's log counters.
struct Cartridge {
    char serial[33];      // NUL-terminated
    char barcode[33];     // NUL-terminated
    char manufacturer[9]; // NUL-terminated
    uint8_t pad[5];
    uint64_t load_count;
    uint64_t written_before; // bytes written before the log counters were last reset
    uint64_t read_before;    // bytes read before then
};
static_assert(sizeof(Cartridge) == 104);

struct DriveState {
    char magic[8];
    uint32_t version;
    uint32_t size; // sizeof(DriveState)

    // Identity (NUL-terminated; INQUIRY pads with blanks).
    char vendor[9];
    char product[17];
    char revision[5];
    char serial[33];
    uint32_t persona; // row of the persona table

    // Medium and drive settings.
    uint8_t loaded;          // a tape is in the drive and loaded
    uint8_t write_protected; // the tape's write-protect tab
    uint8_t unit_attention;  // UNIT ATTENTION 28/00 pending for the next command
    uint8_t compression;     // DCE bit of mode page 0x0F
    uint8_t density;         // selected density code (0: the medium's own)
    uint8_t medium_density;  // density the tape is recorded in
    uint8_t mount_partition; // vendor page 0x21: the partition a load goes to
    uint8_t ait_format;      // vendor page 0x31: its format byte as last selected
    uint32_t block_size; // 0: variable-block mode
    uint32_t partitions; // partitions on the tape (1..kMaxPartitions)
    uint32_t partition;  // current partition
    uint64_t position;   // logical object number within the partition
    uint64_t capacity;   // bytes of the whole tape

    PartitionState part[kMaxPartitions];
    StState st;
    Faults faults;
    LogCounters counters;
    Cartridge cartridge;
};
static_assert(sizeof(DriveState) == 8 + 4 + 4 + 9 + 17 + 5 + 33 + 4 + 8 + 4 + 4 + 4 + 8 + 8 +
                                        kMaxPartitions * sizeof(PartitionState) + sizeof(StState) +
                                        sizeof(Faults) + sizeof(LogCounters) + sizeof(Cartridge));

// The partition a load starts in: the mount partition (vendor page 0x21)
// when the tape has it, else partition 0.
inline uint32_t mount_partition_of(const DriveState &s) {
    return s.mount_partition < s.partitions ? s.mount_partition : 0;
}

inline constexpr char kLockMagic[8] = {'K', 'R', 'O', 'V', 'L', 'C', 'K', '1'};

// The cross-process operation lock of a drive: a robust process-shared
// mutex, so that taking it costs no system call when nobody else holds it
// and a process killed while holding it hands it on (the next taker is told
// and carries on; every operation leaves the records consistent at each
// step). A lock word left held across a crash of the machine would never
// be released, so the record is set up afresh in every boot; one copied
// with its drive directory (cp -a, tar, rsync) names a holder that will
// never release the copy, so the record is also set up afresh when it sits
// in another file than the one it was made in. The holder is recorded, to
// say who keeps the drive busy and to take over from one that is gone.
struct SharedLock {
    uint64_t magic; // kLockMagic's bytes, stored last (release) once set up
    uint32_t size;            // sizeof(SharedLock)
    uint32_t data_generation; // bumped whenever recorded bytes may be rewritten
    char boot_id[40];         // the kernel's boot id when it was set up
    uint64_t index_generation; // bumped whenever an index file shrinks
    uint64_t file_device;      // the lock file it was set up in
    uint64_t file_inode;
    int32_t holder_pid; // process holding the lock, 0 none
    uint32_t pad2;
    uint64_t holder_start; // its start time in clock ticks after boot
    pthread_mutex_t mutex;
    // A holder dies with the lock at any point of a change (a partition
    // format, an erase, a write, a load, a setting): the next holder finds
    // `changing` set and puts the drive back as it was before the change.
    uint32_t changing;      // 1 from the start of a change until it is complete
    uint32_t pad3;
    uint64_t journal_bytes; // bytes of the journal that belong to the change
    uint64_t cuts_owed;     // bit p: partition p's image files are cut to its end
                            // of data (removed, beyond the partitions) once the
                            // change is complete
    DriveState before;      // the state record before the change
};

// One stretch of an image file written over during a change; its old bytes
// follow it in the journal.
enum class ImageFile : uint32_t { Index = 0, Data = 1, FileMarks = 2 };
struct JournalEntry {
    uint32_t partition;
    uint32_t file; // ImageFile
    uint64_t offset;
    uint64_t length;
};
static_assert(sizeof(JournalEntry) == 24);

} // namespace kro::vdrive
