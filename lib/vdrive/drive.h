// One virtual drive as kept in its directory: the shared state record and
// the tape image of the current partition.
//
// Every process that opens the drive maps the same state record; operations
// that read or change it hold the drive's operation lock (Drive::Lock), a
// robust mutex shared through the drive's state.lock file. Block data is
// written straight to the image files with pwrite and the index through a
// shared mapping of the index file: nothing is cached in the process, so
// whatever an operation acknowledged survives the process being killed.
//
// A drive whose records this process cannot write (a read-only file system,
// or files of another user) is opened as a snapshot: its state is a private
// copy, its tape reads as write-protected, and nothing it does is kept.
#pragma once

#include "vdrive/persona.h"
#include "vdrive/state.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kro::vdrive {

// A file descriptor owned by one object.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&o) noexcept : fd_(o.release()) {}
    UniqueFd &operator=(UniqueFd &&o) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd();
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

struct Object {
    ObjectKind kind;
    uint32_t length;
    uint64_t data_offset;
};

// Directory of drive n inside the drive directory `dir`.
std::string drive_directory(const std::string &dir, int n);

// What went wrong on the host beneath a failed call on a virtual drive, in
// words that name the drive directory and the host's error ("virtual drive
// 0 (DIR/drive0): cannot write ...: No space left on device"); empty when
// the failure was the drive's own. The device layer clears it before each
// call; the library adds it to the message of the failure it reports.
void note_host_problem(std::string text);
std::string take_host_problem();
void clear_host_problem();

// Thrown by Drive::lock() when another live process has held the drive's
// operation lock for longer than the lock wait (a process stopped in the
// middle of an operation): the operation fails as on a busy drive instead
// of waiting for ever. Caught where the drive meets its callers (the device
// nodes and the tools), never beyond.
struct DriveBusy {
    pid_t holder; // 0 when unknown
};

// How long an operation waits for the lock before the drive counts as busy.
void set_lock_wait(std::chrono::milliseconds wait);

// For the tests of kills: `hook` runs at every point of a change where the
// drive's files or records have just been changed and a kill may strike
// (none when null).
void set_kill_point_hook(void (*hook)());

class Drive;
// Opens drive n of `dir` for the tools: "" and the drive, or what is wrong
// in words ("no drive directory DIR", "no drive N in DIR", "the image of
// drive N in DIR is corrupt", "cannot open drive N in DIR: <reason>").
std::string open_drive(const std::string &dir, int n, std::unique_ptr<Drive> &d);

// Opens drive n of `dir` for the tools and runs fn on it under its lock:
// fn's text, or what kept the drive from it (open_drive's texts, "drive N
// in DIR is busy: process P holds it").
// *busy, when given, tells whether the drive was busy.
std::string with_locked_drive(const std::string &dir, int n,
                              const std::function<std::string(Drive &)> &fn,
                              bool *busy = nullptr);

// A copy of drive n's state record read without its lock, for a look at a
// drive that another process keeps busy: true when the copy is sane. Fields
// the holder is changing may be half old, half new.
bool read_record_unlocked(const std::string &dir, int n, DriveState &out);

class Drive {
  public:
    // Opens drive n of `dir`. On failure returns nullptr with errno set
    // (ENOENT when the drive does not exist, EIO when its image is corrupt,
    // the host's error otherwise) and the host problem noted; throws
    // DriveBusy when the lock, or the lock record while another process
    // sets it up, cannot be had within the lock wait.
    static std::unique_ptr<Drive> open(const std::string &dir, int n);
    ~Drive();
    Drive(const Drive &) = delete;
    Drive &operator=(const Drive &) = delete;

    DriveState &state() { return *state_; }
    const Persona &persona() const { return persona_at(state_->persona); }
    const std::string &directory() const { return dir_; }
    int number() const { return number_; }

    // Whether the drive is a snapshot (see above), and why: EROFS or EACCES.
    bool snapshot() const { return snapshot_reason_ != 0; }
    int snapshot_reason() const { return snapshot_reason_; }
    // "virtual drive N (DIR/driveN)", for messages.
    std::string name() const;

    // The cross-process operation lock. Taken again by the thread that
    // holds it (two views of one drive), it is simply held on. Waits at
    // most the lock wait; a holder that is no live process of this boot is
    // taken over, a live one makes the drive busy (DriveBusy).
    //
    // What a holder does to the drive is one change, all or nothing: the
    // lock notes the state before it, the image bytes it writes over are
    // kept in the journal first, and image files are cut only after it is
    // complete. A holder killed at any point leaves the change incomplete,
    // and the next one to take the lock puts the drive back as it was.
    class Lock {
      public:
        explicit Lock(Drive &drive);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

      private:
        Drive &drive_;
        bool owned_ = false;
    };
    [[nodiscard]] Lock lock();

    // Checks the state record's invariants (another process may have broken
    // them since open). 0, or EIO.
    int check();

    // Tape model of the current partition. All return 0 or an errno value
    // (EIO for a corrupt image), and need the operation lock.
    PartitionState &cur() { return state_->part[state_->partition]; }
    int object_at(uint64_t pos, Object &out);
    // Up to `count` objects from `pos` on, read in one go (fewer at end of data).
    int objects_at(uint64_t pos, size_t count, std::vector<Object> &out);
    int read_data(const Object &obj, void *buf, size_t n);
    // Changes whenever bytes recorded on the tape may be rewritten (the
    // end of data moved back, partitions made): a reader that noted where
    // a block lies may still read it there while this stays the same.
    uint32_t data_generation() const;
    // Bytes of data recorded before object `pos`.
    int bytes_before(uint64_t pos, uint64_t &bytes);
    // Makes `pos` the end of data, discarding everything after it. The
    // image files keep their size (their bytes beyond the end are stale).
    int truncate_at(uint64_t pos);
    // As truncate_at, and the image files are cut to the end of data,
    // giving their space back (an erase).
    int erase_from(uint64_t pos);
    int append_block(const void *data, uint32_t length);
    int append_filemarks(uint64_t count);
    // Number of file marks before object `pos` (the index of the first file
    // mark at or after it).
    int filemarks_before(uint64_t pos, uint64_t &count);
    // Object number of file mark `index`.
    int filemark_position(uint64_t index, uint64_t &pos);
    // Object number of block `block` of file `file`; false when there is no
    // such place on the tape.
    bool position_of(int64_t file, int64_t block, uint64_t &pos);
    // Early-warning point and physical end of the current partition, in bytes.
    uint64_t early_warning_point();
    uint64_t end_point();

    // Switches the image files to partition p (state().partition is set by
    // the caller first).
    int select_partition();
    // Rewrites the tape as partitions of the given sizes in bytes (at most
    // kMaxPartitions): everything recorded goes, the head is at the
    // beginning of partition 0.
    int format_partitions(const std::vector<uint64_t> &sizes);
    // Appends `count` blocks of `length` zero bytes without writing their
    // data (sparse), in large index writes.
    int bulk_append_blocks(uint64_t count, uint32_t length);

  private:
    Drive() = default;
    int open_shared_lock();
    int map_shared_lock(int fd, const std::string &path);
    int set_up_shared_lock(int fd, const std::string &path);
    int open_private_lock();
    // Takes the flock on the state file that orders setting the lock record
    // up and taking it over, waiting at most the lock wait: 0, EBUSY when
    // another process kept it that long, or the host's error.
    int flock_within_wait();
    // The process that holds that flock, 0 when it cannot be told.
    pid_t setup_holder() const;
    // After a wait for the lock failed: sets the lock up afresh when it is
    // broken or its holder (the one seen) is gone for good. True when the
    // caller may try again.
    bool take_over_lock(bool broken, pid_t holder_seen);
    // A change of the image refused because the drive is a snapshot.
    int refuse_in_snapshot() const;
    void note_corrupt_index(uint64_t pos) const;
    // Notes a failure of the host beneath the drive and returns err.
    int host_failure(int err, const std::string &what) const;
    // Cuts the current partition's image files to its end of data, at once:
    // only at the start of a change, when nothing of the state before it
    // lies beyond that end.
    int release_after_end();
    int open_partition_files();

    // The steps of a change (see Lock).
    void begin_change();
    void complete_change();
    // Puts back the image bytes and the state record of a change that its
    // holder left incomplete.
    void roll_back();
    // Notes that partition p's image files are to be cut to its end of data
    // (removed, when p is beyond the partitions) once the change is complete.
    void owe_cut(uint32_t p);
    // Makes the cuts owed by a complete change.
    void make_owed_cuts();
    // Keeps the bytes of partition p's image file that a write of `length`
    // bytes at `offset` is about to replace, as far as the state before the
    // change holds them: 0, or the host's error (the write must not go on).
    int keep_old_bytes(uint32_t p, ImageFile file, uint64_t offset, uint64_t length);
    int image_fd(uint32_t p, ImageFile file, UniqueFd &scratch);

    // The index record of object k, in the mapped window of the index file
    // that holds it; nullptr (errno set) when the window cannot be mapped.
    // The record must lie within the file.
    IndexRecord *index_record(uint64_t k);
    // Stores the record of object k, growing the index file first when the
    // record lies beyond its end.
    int store_index(uint64_t k, const IndexRecord &rec);
    // Notes that an index file was cut: every process must ask the file's
    // size again before it writes past its own knowledge of the end.
    void index_shrunk(uint64_t bytes);
    void unmap_index();

    std::string dir_;
    int number_ = 0;
    DriveState *state_ = nullptr;
    SharedLock *shared_ = nullptr;
    UniqueFd state_fd_; // kept open: its flock orders setting the lock record up
    int snapshot_reason_ = 0;
    UniqueFd idx_, dat_, fm_;
    UniqueFd journal_;
    uint32_t open_partition_ = UINT32_MAX;
    // The mapped window of the current partition's index file.
    char *window_ = nullptr;
    uint64_t window_start_ = 0;
    // Bytes the index file is known to hold, valid while the shared index
    // generation stays index_generation_.
    uint64_t index_bytes_ = 0;
    uint64_t index_generation_ = 0;
};

// The image file of partition p with the given suffix ("idx", "dat", "fm").
std::string partition_file(const std::string &drive_dir, uint32_t p, const char *suffix);

// Opens a node's own file of the drive ("st.lock", "sg.lock") for the access
// an open of the node asks for, so that the node file's mode decides who may
// open the node, as a device node's mode does. A read-only file system does
// not keep a node from being opened for writing. Invalid with errno set and
// the host problem noted on failure.
UniqueFd open_node_file(const Drive &drive, const char *file, int flags);

// Checks a state record read from disk; true when it is usable.
bool state_is_sane(const DriveState &s);

} // namespace kro::vdrive
