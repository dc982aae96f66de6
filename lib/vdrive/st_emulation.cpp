// The st tape driver in front of a virtual drive: stN and nstN.
//
// st's own memory of the drive (file and block numbers, end-of-file state,
// what it owes to write at close) lives in the drive's state record, as it
// lives in the kernel beyond any process. The end-of-file state changes in
// one place, eof_after() of st_eof_state.cpp.
#include "vdrive/st_emulation.h"

#include "vdrive/attributes.h"
#include "vdrive/counters.h"
#include "vdrive/drive.h"
#include "vdrive/persona.h"
#include "vdrive/st_eof_state.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/mtio.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace kro::vdrive {

namespace {

constexpr uint32_t kGmtImRepEn = 0x00010000;
constexpr uint32_t kGmtDrOpen = 0x00040000;
constexpr uint32_t kGmtOnline = 0x01000000;
constexpr uint32_t kGmtWrProt = 0x04000000;
constexpr uint32_t kGmtEod = 0x08000000;
constexpr uint32_t kGmtEot = 0x20000000;
constexpr uint32_t kGmtBot = 0x40000000;
constexpr uint32_t kGmtEof = 0x80000000;

bool tape_present(const DriveState &s) { return s.loaded && !s.faults.not_ready; }

ssize_t fail(int e) {
    errno = e;
    return -1;
}

class StFile final : public DeviceFile {
  public:
    StFile(std::unique_ptr<Drive> drive, UniqueFd lockfd, bool rewinding, int flags)
        : drive_(std::move(drive)), rewinding_(rewinding), accmode_(flags & O_ACCMODE),
          nonblock_((flags & O_NONBLOCK) != 0) {
        fd_ = lockfd.release();
    }
    ~StFile() override {
        if (fd_ >= 0)
            ::close(fd_);
    }

    int start(); // the checks of the open, under the operation lock
    ssize_t read(void *buf, size_t count) override;
    ssize_t write(const void *buf, size_t count) override;
    int ioctl(unsigned long request, void *arg) override;
    int close() override;

    // Tape operations, one handler per row of the operation table.
    int op_nop(int) { return 0; }
    int op_load(int);
    int op_fsf(int count);
    int op_bsf(int count);
    int op_fsfm(int count);
    int op_bsfm(int count);
    int op_fsr(int count);
    int op_bsr(int count);
    int op_weof(int count);
    int op_rewind(int);
    int op_unload(int);
    int op_eom(int);
    int op_erase(int);
    int op_seek(int count);
    int op_setblk(int count);
    int op_setdensity(int count);
    int op_compression(int count);
    int op_setpart(int count);
    int op_mkpart(int count);
    int op_unsupported(int);

  private:
    DriveState &s() { return drive_->state(); }
    StState &st() { return drive_->state().st; }
    StEof eof() { return static_cast<StEof>(st().eof); }
    void set_eof(StEvent e) { apply_eof_event(st(), e); }
    void set_rw(StRw rw) { st().rw = static_cast<uint8_t>(rw); }
    StRw rw() { return static_cast<StRw>(st().rw); }

    int ready_check(); // 0, ENOMEDIUM or EIO
    int not_ready() const { return no_medium_ ? ENOMEDIUM : EIO; }
    int flush_read_side();
    int write_filemarks(uint64_t count);
    int rewind();
    int mtop(int op, int count);
    bool write_refused() { return accmode_ == O_RDONLY || s().write_protected; }
    static uint64_t magnitude(int count) {
        return count < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(count))
                         : static_cast<uint64_t>(count);
    }
    using Spacer = int (StFile::*)(uint64_t);
    int spaced(int count, Spacer ahead, Spacer back);
    int space_files_forward(uint64_t n);
    int space_files_backward(uint64_t n);
    int space_records_forward(uint64_t n);
    int space_records_backward(uint64_t n);
    int locate(uint64_t target);
    void get_status(struct mtget &g);
    ssize_t read_variable(void *buf, size_t count);
    ssize_t read_fixed(void *buf, size_t count);
    bool read_fault_at(uint64_t pos);
    bool write_fault_at(uint64_t pos);
    void advance_file(int64_t by) {
        if (st().file >= 0)
            st().file += by;
    }
    void advance_block(int64_t by) {
        if (st().block >= 0)
            st().block += by;
    }

    std::unique_ptr<Drive> drive_;
    bool rewinding_;
    int accmode_;
    bool nonblock_;
    bool ready_ = false;
    // Why a node that is not ready is so, as st tells it: no medium at all
    // (ENOMEDIUM), or a drive that answers NOT READY for another reason, as
    // one whose tape was unloaded but not taken out (EIO).
    bool no_medium_ = false;
    std::vector<uint8_t> leftover_; // the rest of a fixed block partly read
    size_t leftover_pos_ = 0;
};

// What st does at the close of a node: a file mark after writing, then the
// rewind of a rewinding node. Also run for a process that died holding it.
int finish_close(Drive &d, bool rewinding) {
    DriveState &s = d.state();
    int result = 0;
    if (tape_present(s) && d.check() == 0) {
        if (static_cast<StRw>(s.st.rw) == StRw::Writing) {
            if (int e = d.truncate_at(s.position); e != 0)
                result = e;
            else if (int e2 = d.append_filemarks(1); e2 != 0)
                result = e2;
            else {
                s.position = d.cur().objects;
                if (s.st.file >= 0)
                    s.st.file += 1;
                s.st.block = 0;
                apply_eof_event(s.st, StEvent::FilemarkCrossed);
            }
        }
        if (rewinding) {
            s.position = 0;
            s.st.file = 0;
            s.st.block = 0;
            apply_eof_event(s.st, StEvent::Repositioned);
        }
    }
    s.st.rw = static_cast<uint8_t>(StRw::Idle);
    s.st.open_node = 0;
    return result;
}

int StFile::start() {
    DriveState &ds = s();
    if (drive_->check() != 0)
        return EIO;
    // A process that died with the node open left its close undone; the
    // kernel would have done it when the process ended.
    if (st().open_node != 0)
        finish_close(*drive_, st().open_node == 1);
    if (ds.faults.busy)
        return EBUSY;
    if (!tape_present(ds)) {
        if (!nonblock_)
            return EIO;
        ready_ = false;
        no_medium_ = ds.faults.not_ready != 0;
    } else {
        ready_ = true;
        ds.unit_attention = 0; // st's TEST UNIT READY at open takes it
        if (ds.write_protected && accmode_ != O_RDONLY && !nonblock_)
            return EROFS;
        st().density = ds.density != 0 ? ds.density : ds.medium_density;
    }
    st().open_node = rewinding_ ? 1 : 2;
    return 0;
}

int StFile::ready_check() {
    if (!ready_)
        return not_ready();
    if (!tape_present(s())) {
        ready_ = false;
        return EIO;
    }
    return drive_->check();
}

bool StFile::read_fault_at(uint64_t pos) {
    const Faults &f = s().faults;
    uint64_t at = 0;
    return f.read_error_file >= 0 &&
           drive_->position_of(f.read_error_file, f.read_error_block, at) && at == pos;
}

bool StFile::write_fault_at(uint64_t pos) {
    const Faults &f = s().faults;
    uint64_t at = 0;
    return f.write_error_file >= 0 &&
           drive_->position_of(f.write_error_file, f.write_error_block, at) && at == pos;
}

// Drops what st holds of a read: the rest of a partly read fixed block
// counts as read; a file mark crossed by a fixed-block read that returned
// data is backed over, so that the next read returns it.
int StFile::flush_read_side() {
    leftover_.clear();
    leftover_pos_ = 0;
    if (eof() == StEof::FmHit) {
        if (s().position > 0)
            s().position -= 1;
        set_eof(StEvent::Repositioned);
    }
    return 0;
}

ssize_t StFile::read(void *buf, size_t count) {
    if (accmode_ == O_WRONLY)
        return fail(EBADF);
    Drive::Lock guard = drive_->lock();
    if (int e = ready_check(); e != 0)
        return fail(e);
    if (rw() == StRw::Writing)
        set_rw(StRw::Idle); // st flushes its write buffer; no file mark
    set_rw(StRw::Reading);
    if (s().block_size == 0)
        return read_variable(buf, count);
    return read_fixed(buf, count);
}

ssize_t StFile::read_variable(void *buf, size_t count) {
    DriveState &ds = s();
    switch (eof()) {
    case StEof::FmHit:
        set_eof(StEvent::FilemarkCrossed);
        advance_file(1);
        st().block = 0;
        return 0;
    case StEof::Eod1:
    case StEof::Eod:
        set_eof(StEvent::ReadAtEod);
        return fail(EIO);
    default:
        break;
    }
    if (ds.position >= drive_->cur().objects) {
        // The drive answers BLANK CHECK. Right after a file mark st takes it
        // for end of data and returns 0 once; anywhere else it is an error
        // like any other: EIO, the block number lost, no end-of-data state.
        const bool after_mark = eof() == StEof::Fm;
        set_eof(StEvent::BlankCheck);
        st().block = -1;
        if (after_mark)
            return 0;
        return fail(EIO);
    }
    Object obj{};
    if (int e = drive_->object_at(ds.position, obj); e != 0)
        return fail(EIO);
    if (obj.kind == ObjectKind::FileMark) {
        ds.position += 1;
        advance_file(1);
        st().block = 0;
        set_eof(StEvent::FilemarkCrossed);
        return 0;
    }
    if (read_fault_at(ds.position)) {
        ds.counters.read_errors += 1;
        st().block = -1;
        return fail(EIO);
    }
    ds.position += 1;
    advance_block(1);
    set_eof(StEvent::DataRead);
    if (count < obj.length)
        return fail(ENOMEM);
    if (int e = drive_->read_data(obj, buf, obj.length); e != 0)
        return fail(EIO);
    count_read(ds, 1, obj.length);
    return obj.length;
}

ssize_t StFile::read_fixed(void *buf, size_t count) {
    DriveState &ds = s();
    const uint32_t n = ds.block_size;
    char *out = static_cast<char *>(buf);
    size_t total = 0;
    if (leftover_pos_ < leftover_.size()) {
        size_t take = std::min(count, leftover_.size() - leftover_pos_);
        std::memcpy(out, leftover_.data() + leftover_pos_, take);
        leftover_pos_ += take;
        total += take;
        if (leftover_pos_ == leftover_.size()) {
            leftover_.clear();
            leftover_pos_ = 0;
        }
    }
    while (total < count) {
        if (total == 0 && (eof() == StEof::FmHit || eof() == StEof::Eod1 || eof() == StEof::Eod))
            return read_variable(buf, count);
        if (ds.position >= drive_->cur().objects) {
            if (total > 0)
                break;
            return read_variable(buf, count);
        }
        Object obj{};
        if (int e = drive_->object_at(ds.position, obj); e != 0)
            return fail(EIO);
        if (obj.kind == ObjectKind::FileMark) {
            if (total == 0)
                return read_variable(buf, count);
            ds.position += 1;
            set_eof(StEvent::FilemarkHitAfterData);
            return static_cast<ssize_t>(total);
        }
        if (read_fault_at(ds.position) || obj.length != n) {
            // A block of another size is an error in fixed-block mode.
            ds.position += 1;
            st().block = -1;
            ds.counters.read_errors += 1;
            if (total > 0)
                break;
            return fail(EIO);
        }
        ds.position += 1;
        advance_block(1);
        set_eof(StEvent::DataRead);
        count_read(ds, 1, n);
        if (count - total >= n) {
            if (drive_->read_data(obj, out + total, n) != 0)
                return fail(EIO);
            total += n;
        } else {
            leftover_.resize(n);
            if (drive_->read_data(obj, leftover_.data(), n) != 0)
                return fail(EIO);
            size_t take = count - total;
            std::memcpy(out + total, leftover_.data(), take);
            leftover_pos_ = take;
            total += take;
        }
    }
    return static_cast<ssize_t>(total);
}

ssize_t StFile::write(const void *buf, size_t count) {
    if (accmode_ == O_RDONLY)
        return fail(EBADF);
    Drive::Lock guard = drive_->lock();
    if (int e = ready_check(); e != 0)
        return fail(e);
    DriveState &ds = s();
    if (ds.write_protected)
        return fail(EACCES);
    const Persona &p = drive_->persona();
    const uint32_t n = ds.block_size;
    if (n != 0 && count % n != 0)
        return fail(EINVAL);
    if (n == 0 && count > 0 &&
        (count < p.min_block || count > p.max_block || count > kMaxBlockBytes))
        return fail(EINVAL);
    if (count == 0)
        return 0;
    if (rw() == StRw::Reading)
        flush_read_side();
    if (eof() == StEof::EomOk) {
        set_eof(StEvent::WriteRefusedInEw);
        set_rw(StRw::Writing);
        return fail(ENOSPC);
    }
    uint64_t before = 0;
    if (drive_->bytes_before(ds.position, before) != 0)
        return fail(EIO);
    if (before + count > drive_->end_point()) {
        set_rw(StRw::Writing);
        return fail(ENOSPC);
    }
    if (write_fault_at(ds.position)) {
        ds.counters.write_errors += 1;
        st().block = -1;
        return fail(EIO);
    }
    if (drive_->truncate_at(ds.position) != 0)
        return fail(EIO);
    set_rw(StRw::Writing);
    const char *in = static_cast<const char *>(buf);
    const size_t block = n == 0 ? count : n;
    for (size_t done = 0; done < count; done += block) {
        if (drive_->append_block(in + done, static_cast<uint32_t>(block)) != 0)
            return fail(EIO);
        ds.position += 1;
        advance_block(1);
        count_written(ds, 1, block);
    }
    set_eof(before + count >= drive_->early_warning_point() ? StEvent::DataWrittenInEw
                                                            : StEvent::DataWritten);
    return static_cast<ssize_t>(count);
}

int StFile::write_filemarks(uint64_t count) {
    DriveState &ds = s();
    if (drive_->truncate_at(ds.position) != 0 || drive_->append_filemarks(count) != 0)
        return EIO;
    ds.position += count;
    advance_file(static_cast<int64_t>(count));
    st().block = 0;
    if (count > 0)
        set_eof(StEvent::FilemarkCrossed);
    return 0;
}

int StFile::rewind() {
    s().position = 0;
    st().file = 0;
    st().block = 0;
    set_eof(StEvent::Repositioned);
    return 0;
}

int StFile::space_files_forward(uint64_t n) {
    DriveState &ds = s();
    uint64_t before = 0;
    if (drive_->filemarks_before(ds.position, before) != 0)
        return EIO;
    uint64_t target = before + n - 1; // index of the n-th file mark ahead
    if (target < drive_->cur().filemarks) {
        uint64_t at = 0;
        if (drive_->filemark_position(target, at) != 0)
            return EIO;
        ds.position = at + 1;
        advance_file(static_cast<int64_t>(n));
        st().block = 0;
        set_eof(StEvent::FilemarkCrossed);
        return 0;
    }
    uint64_t crossed = drive_->cur().filemarks - before;
    ds.position = drive_->cur().objects;
    advance_file(static_cast<int64_t>(crossed));
    st().block = -1;
    set_eof(StEvent::EodByMotion);
    return EIO;
}

int StFile::space_files_backward(uint64_t n) {
    DriveState &ds = s();
    uint64_t before = 0;
    if (drive_->filemarks_before(ds.position, before) != 0)
        return EIO;
    set_eof(StEvent::Repositioned);
    if (before >= n) {
        uint64_t at = 0;
        if (drive_->filemark_position(before - n, at) != 0)
            return EIO;
        ds.position = at;
        advance_file(-static_cast<int64_t>(n));
        st().block = -1;
        return 0;
    }
    ds.position = 0;
    st().file = 0;
    st().block = 0;
    return EIO;
}

int StFile::space_records_forward(uint64_t n) {
    DriveState &ds = s();
    uint64_t before = 0;
    if (drive_->filemarks_before(ds.position, before) != 0)
        return EIO;
    uint64_t next_mark = drive_->cur().objects;
    if ((before < drive_->cur().filemarks && drive_->filemark_position(before, next_mark) != 0) ||
        next_mark < ds.position)
        return EIO; // a file-mark index out of order
    if (ds.position + n <= next_mark) {
        ds.position += n;
        advance_block(static_cast<int64_t>(n));
        set_eof(StEvent::DataRead);
        return 0;
    }
    if (next_mark < drive_->cur().objects) {
        ds.position = next_mark + 1;
        advance_file(1);
        st().block = 0;
        set_eof(StEvent::FilemarkCrossed);
        return EIO;
    }
    ds.position = drive_->cur().objects;
    st().block = -1;
    set_eof(StEvent::EodByMotion);
    return EIO;
}

int StFile::space_records_backward(uint64_t n) {
    DriveState &ds = s();
    uint64_t before = 0;
    if (drive_->filemarks_before(ds.position, before) != 0)
        return EIO;
    set_eof(StEvent::Repositioned);
    uint64_t file_start = 0, mark = 0;
    if (before > 0) {
        if (drive_->filemark_position(before - 1, mark) != 0)
            return EIO;
        file_start = mark + 1;
    }
    if (file_start > ds.position)
        return EIO;
    if (ds.position >= file_start + n) {
        ds.position -= n;
        advance_block(-static_cast<int64_t>(n));
        return 0;
    }
    if (before > 0) { // stops on the beginning-of-tape side of the file mark
        ds.position = mark;
        advance_file(-1);
        st().block = -1;
        return EIO;
    }
    ds.position = 0;
    st().file = 0;
    st().block = 0;
    return EIO;
}

int StFile::locate(uint64_t target) {
    DriveState &ds = s();
    if (target > drive_->cur().objects) {
        ds.position = drive_->cur().objects;
        st().file = -1;
        st().block = -1;
        set_eof(StEvent::EodByMotion);
        return EIO;
    }
    ds.position = target;
    set_eof(StEvent::Repositioned);
    st().file = target == 0 ? 0 : -1;
    st().block = target == 0 ? 0 : -1;
    return 0;
}

// Spacing by a count: 0 moves nothing, a negative count spaces the other
// way, as the SPACE command does.
int StFile::spaced(int count, Spacer ahead, Spacer back) {
    if (count == 0)
        return 0;
    return (this->*(count > 0 ? ahead : back))(magnitude(count));
}

int StFile::op_fsf(int count) {
    return spaced(count, &StFile::space_files_forward, &StFile::space_files_backward);
}

int StFile::op_bsf(int count) {
    return spaced(count, &StFile::space_files_backward, &StFile::space_files_forward);
}

int StFile::op_fsr(int count) {
    return spaced(count, &StFile::space_records_forward, &StFile::space_records_backward);
}

int StFile::op_bsr(int count) {
    return spaced(count, &StFile::space_records_backward, &StFile::space_records_forward);
}

// To the beginning-of-tape side of the n-th file mark ahead.
int StFile::op_fsfm(int count) {
    if (count <= 0)
        return count == 0 ? 0 : EINVAL;
    if (int e = space_files_forward(magnitude(count)); e != 0)
        return e;
    return space_files_backward(1);
}

// To the end-of-tape side of the n-th file mark back.
int StFile::op_bsfm(int count) {
    if (count <= 0)
        return count == 0 ? 0 : EINVAL;
    if (int e = space_files_backward(magnitude(count)); e != 0)
        return e;
    return space_files_forward(1);
}

int StFile::op_weof(int count) {
    if (count < 0)
        return EIO; // the drive refuses the count
    return write_filemarks(magnitude(count));
}

int StFile::op_rewind(int) { return rewind(); }

int StFile::op_unload(int) {
    rewind();
    s().loaded = 0;
    ready_ = false;
    no_medium_ = true; // st takes an unloaded tape for gone until the next open
    st().file = -1;
    st().block = -1;
    rewinding_ = false; // nothing left to rewind at close
    return 0;
}

int StFile::op_load(int) {
    DriveState &ds = s();
    if (ds.faults.not_ready)
        return EIO;
    load_cartridge(ds);
    ready_ = true;
    ds.unit_attention = 0;
    flush_read_side();
    return rewind();
}

int StFile::op_eom(int) {
    s().position = drive_->cur().objects;
    st().file = st().file >= 0 ? static_cast<int64_t>(drive_->cur().filemarks) : -1;
    st().block = -1;
    set_eof(StEvent::EodByMotion);
    return 0;
}

int StFile::op_erase(int) {
    if (drive_->erase_from(s().position) != 0)
        return EIO;
    set_eof(StEvent::EodByMotion);
    return 0;
}

int StFile::op_seek(int count) {
    if (count < 0)
        return EINVAL;
    return locate(magnitude(count));
}

int StFile::op_setblk(int count) {
    const Persona &p = drive_->persona();
    const uint64_t n = magnitude(count);
    if (count < 0 || (count > 0 && (n < p.min_block || n > p.max_block)))
        return EINVAL;
    s().block_size = static_cast<uint32_t>(n);
    return 0;
}

int StFile::op_setdensity(int count) {
    if (count < 0 || count > 255)
        return EINVAL;
    const Persona &p = drive_->persona();
    bool accepted = count == 0;
    for (uint8_t d : p.densities)
        accepted = accepted || (d != 0 && d == count);
    if (!accepted)
        return EIO;
    s().density = static_cast<uint8_t>(count);
    st().density = static_cast<uint8_t>(count);
    return 0;
}

int StFile::op_compression(int count) {
    if (!(drive_->persona().mode_pages & kModePageCompression))
        return EIO;
    s().compression = count & 1;
    return 0;
}

int StFile::op_setpart(int count) {
    DriveState &ds = s();
    if (count < 0 || magnitude(count) >= ds.partitions)
        return EIO;
    ds.partition = static_cast<uint32_t>(count);
    if (drive_->select_partition() != 0)
        return EIO;
    return rewind(); // to the beginning of the new partition
}

// A positive count is the size of partition 1 in megabytes, a negative one
// that of partition 0; 0 makes one partition. The drive's capability is
// checked before write access.
int StFile::op_mkpart(int count) {
    DriveState &ds = s();
    if (!(drive_->persona().mode_pages & kModePagePartition) ||
        drive_->persona().max_partitions < 1)
        return EIO;
    if (write_refused())
        return EACCES;
    const uint64_t total = ds.capacity;
    const uint64_t mb = magnitude(count) << 20;
    if (count != 0 && mb >= total)
        return EIO;
    std::vector<uint64_t> sizes;
    if (count == 0)
        sizes = {total};
    else if (count > 0)
        sizes = {total - mb, mb};
    else
        sizes = {mb, total - mb};
    if (drive_->format_partitions(sizes) != 0)
        return EIO;
    st().file = 0;
    st().block = 0;
    set_eof(StEvent::Repositioned);
    return 0;
}

int StFile::op_unsupported(int) { return ENOSYS; } // what st answers for operations it lacks

// What st does with each tape operation. Operations that need the tape find
// it ready and drop what st holds of a read first; after a write, those that
// end it write a file mark (a backward file-mark space then also spaces back
// over that mark); every operation but a setting ends reading or writing.
enum class EndsWrite : uint8_t { no, yes, and_spaces_over_it };

struct MtopRow {
    int op;
    bool needs_tape;  // ENOMEDIUM or EIO without a ready tape
    bool needs_write; // EACCES on a read-only open or a write-protected tape
    EndsWrite ends_write;
    bool keeps_rw; // a setting: reading or writing goes on
    int (StFile::*run)(int count);
};

using enum EndsWrite;

// clang-format off
constexpr MtopRow kMtops[] = {
//   op              tape   write  ends write           keeps rw  handler
    {MTNOP,          false, false, no,                  true,     &StFile::op_nop},
    {MTLOAD,         false, false, no,                  true,     &StFile::op_load},
    {MTFSF,          true,  false, no,                  false,    &StFile::op_fsf},
    {MTBSF,          true,  false, and_spaces_over_it,  false,    &StFile::op_bsf},
    {MTFSFM,         true,  false, no,                  false,    &StFile::op_fsfm},
    {MTBSFM,         true,  false, and_spaces_over_it,  false,    &StFile::op_bsfm},
    {MTFSR,          true,  false, no,                  false,    &StFile::op_fsr},
    {MTBSR,          true,  false, no,                  false,    &StFile::op_bsr},
    {MTWEOF,         true,  true,  no,                  false,    &StFile::op_weof},
    {MTWSM,          true,  true,  no,                  false,    &StFile::op_weof},
    {MTREW,          true,  false, yes,                 false,    &StFile::op_rewind},
    {MTRETEN,        true,  false, no,                  false,    &StFile::op_rewind},
    {MTOFFL,         true,  false, yes,                 false,    &StFile::op_unload},
    {MTUNLOAD,       true,  false, yes,                 false,    &StFile::op_unload},
    {MTEOM,          true,  false, no,                  false,    &StFile::op_eom},
    {MTERASE,        true,  true,  no,                  false,    &StFile::op_erase},
    {MTSEEK,         true,  false, yes,                 false,    &StFile::op_seek},
    {MTSETBLK,       true,  false, no,                  true,     &StFile::op_setblk},
    {MTSETDENSITY,   true,  false, no,                  true,     &StFile::op_setdensity},
    {MTSETDRVBUFFER, true,  false, no,                  true,     &StFile::op_unsupported},
    {MTCOMPRESSION,  true,  false, no,                  false,    &StFile::op_compression},
    {MTSETPART,      true,  false, no,                  true,     &StFile::op_setpart},
    {MTMKPART,       true,  false, no,                  false,    &StFile::op_mkpart},
};
// clang-format on

// Any other operation: st knows it not, after the common steps.
constexpr MtopRow kOtherMtop = {-1, true, false, no, false, &StFile::op_unsupported};

int StFile::mtop(int op, int count) {
    const MtopRow *row = &kOtherMtop;
    for (const MtopRow &r : kMtops)
        if (r.op == op)
            row = &r;
    if (row->needs_tape) {
        if (!ready_)
            return not_ready();
        if (!tape_present(s())) {
            ready_ = false;
            return EIO;
        }
        if (drive_->check() != 0)
            return EIO;
        flush_read_side();
    }
    if (row->ends_write != no && rw() == StRw::Writing) {
        if (int e = write_filemarks(1); e != 0)
            return e;
        if (row->ends_write == and_spaces_over_it && count > 0)
            count += 1;
        set_rw(StRw::Idle);
    }
    if (!row->keeps_rw)
        set_rw(StRw::Idle);
    if (row->needs_write && write_refused())
        return EACCES;
    return (this->*row->run)(count);
}

void StFile::get_status(struct mtget &g) {
    DriveState &ds = s();
    std::memset(&g, 0, sizeof g);
    g.mt_type = MT_ISSCSI2;
    g.mt_resid = static_cast<long>(ds.partition);
    g.mt_dsreg = (static_cast<long>(st().density) << MT_ST_DENSITY_SHIFT) |
                 (static_cast<long>(ds.block_size) & MT_ST_BLKSIZE_MASK);
    g.mt_erreg = static_cast<long>(st().soft_errors & 0xFFFF);
    uint32_t gstat = kGmtImRepEn;
    if (!ready_ || !tape_present(ds)) {
        g.mt_fileno = -1;
        g.mt_blkno = -1;
        g.mt_gstat = gstat | kGmtDrOpen;
        return;
    }
    g.mt_fileno = static_cast<int>(st().file);
    g.mt_blkno = static_cast<int>(st().block);
    gstat |= kGmtOnline;
    if (ds.write_protected)
        gstat |= kGmtWrProt;
    if (st().block == 0)
        gstat |= st().file == 0 ? kGmtBot : kGmtEof;
    uint64_t before = 0;
    if (drive_->check() == 0 && drive_->bytes_before(ds.position, before) == 0 &&
        before >= drive_->early_warning_point() && before > 0)
        gstat |= kGmtEot;
    else if (eof() == StEof::Eod1 || eof() == StEof::Eod)
        gstat |= kGmtEod;
    g.mt_gstat = gstat;
}

int StFile::ioctl(unsigned long request, void *arg) {
    Drive::Lock guard = drive_->lock();
    if (request == MTIOCGET) {
        if (arg == nullptr)
            return static_cast<int>(fail(EFAULT));
        struct mtget g {};
        get_status(g);
        std::memcpy(arg, &g, sizeof g);
        return 0;
    }
    if (request == MTIOCPOS) {
        if (arg == nullptr)
            return static_cast<int>(fail(EFAULT));
        if (int e = ready_check(); e != 0)
            return static_cast<int>(fail(e));
        struct mtpos p {};
        p.mt_blkno = static_cast<long>(s().position);
        std::memcpy(arg, &p, sizeof p);
        return 0;
    }
    if (request == MTIOCTOP) {
        if (arg == nullptr)
            return static_cast<int>(fail(EFAULT));
        struct mtop op {};
        std::memcpy(&op, arg, sizeof op);
        int e = mtop(op.mt_op, op.mt_count);
        return e == 0 ? 0 : static_cast<int>(fail(e));
    }
    return static_cast<int>(fail(ENOTTY));
}

int StFile::close() {
    {
        Drive::Lock guard = drive_->lock();
        flush_read_side();
        if (ready_)
            finish_close(*drive_, rewinding_);
        else
            st().open_node = 0;
    }
    int fd = fd_;
    fd_ = -1;
    return ::close(fd);
}

} // namespace

std::unique_ptr<DeviceFile> open_st(std::unique_ptr<Drive> drive, bool rewinding, int flags) {
    // The node file's mode decides who may open the node.
    UniqueFd lockfd = open_node_file(*drive, "st.lock", flags);
    if (!lockfd)
        return nullptr;
    if (::flock(lockfd.get(), LOCK_EX | LOCK_NB) < 0) {
        errno = EBUSY;
        return nullptr;
    }
    Drive *d = drive.get();
    auto file = std::make_unique<StFile>(std::move(drive), std::move(lockfd), rewinding, flags);
    int e = 0;
    {
        Drive::Lock guard = d->lock();
        e = file->start();
    }
    if (e != 0) {
        errno = e;
        return nullptr; // the destructor closes the lock file, releasing the node
    }
    return file;
}

} // namespace kro::vdrive
