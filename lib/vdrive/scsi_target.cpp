// The SCSI stream commands of the virtual drive. Each command is one
// handler of the dispatch table at the end; the identity, pages and limits
// come from the drive's persona row.
//
// A command sent here moves the tape without the st driver knowing: st's
// file and block numbers and its end-of-file state stay as they were until
// st itself repositions, as they do in the kernel.
#include "vdrive/scsi_target.h"

#include "vdrive/attributes.h"
#include "vdrive/counters.h"
#include "vdrive/model_pages.h"
#include "vdrive/persona.h"
#include "vdrive/scsi_layout.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace kro::vdrive {

using namespace scsi;

namespace {

// Partition sizes in the medium partition page are divided by this when the drive reports in
// 10^9-byte units, matching kGigabyteUnits, which is 9.
constexpr uint64_t kGigabyte = 1000000000;

// Bytes per size unit of a partition page sent with `flags` and the
// partition units byte: megabytes as this drive counts them (2^20 bytes),
// or, on a drive that reports 10^9-byte units, 10^n bytes for n up to 9.
// Nothing for a unit the drive does not take.
std::optional<uint64_t> partition_unit(const Persona &p, uint8_t flags, uint8_t units) {
    // PSUM sits in bits 3 and 4 of the flags byte. With flags 0x10 the unit is megabytes, so a
    // size of 3 means 3 * 1048576 bytes.
    const uint8_t psum = flags & kPsumMask;
    if (psum == kPsumMegabytes)
        return uint64_t{1} << 20;
    // Only the low four bits count, so n runs from 0 to 15. Values above 9 are refused just below.
    const uint8_t n = units & kPartitionUnitsMask;
    // Power-of-ten units are taken only from a persona carrying the partition-gigabytes page bit.
    // Any other PSUM value, such as 0x00 or 0x08, also gives nullopt, which the caller turns into
    // INVALID FIELD IN PARAMETER LIST.
    if (psum != kPsumPowerOfTen || !(p.mode_pages & kModePagePartitionGigabytes) ||
        n > kGigabyteUnits)
        return std::nullopt;
    // Multiplies out 10^n: n = 9 gives 1000000000 bytes per unit, and n = 0 gives 1 byte per unit.
    uint64_t unit = 1;
    for (uint8_t i = 0; i < n; ++i)
        unit *= 10;
    return unit;
}

// Serves exactly one command. run() picks the handler from kCommands. Handlers fill reply_ through
// check(), append_in() or reply_.recorded, and run() then moves reply_ out, so an object is used
// once.
class Target {
  public:
    // cdb and out are views that are not owned, so their bytes must outlive run(). s_ is bound
    // here, and every handler changes the drive's state through it.
    Target(Drive &d, std::span<const uint8_t> cdb, std::span<const uint8_t> out, size_t max_in)
        : d_(d), s_(d.state()), cdb_(cdb), out_(out), max_in_(max_in) {}

    ScsiReply run();

    // Command handlers.
    void test_unit_ready() {}
    void rewind();
    void request_sense();
    void read_block_limits();
    void read6();
    void write6();
    void write_filemarks();
    void space();
    void inquiry();
    void mode_select();
    void erase();
    void mode_sense();
    void load_unload();
    void locate();
    void read_position();
    void report_density_support();
    void log_select();
    void log_sense();
    void read_attribute();

  private:
    // Sets CHECK CONDITION and rebuilds the sense bytes, so a later call replaces an earlier one.
    // INFORMATION is filled from info, but it is flagged valid only when valid is true.
    void check(SenseKey key, uint16_t asc, uint8_t flags = 0, bool valid = false, int64_t info = 0);
    void illegal(uint16_t asc = kInvalidFieldInCdb) { check(kIllegalRequest, asc); }
    // A tape counts as present only when it is loaded and no not-ready fault is injected. Both the
    // dispatch checks and REQUEST SENSE rely on this.
    bool tape_present() const { return s_.loaded && !s_.faults.not_ready; }
    // Why the drive is not ready: no medium, or a tape unloaded but still
    // in the drive, which wants a LOAD.
    uint16_t not_ready_reason() const {
        // An injected not-ready fault reads as an empty drive. Otherwise the tape was unloaded
        // (loaded == 0) and needs a LOAD, ASC 0x04 with ASCQ 0x02.
        return s_.faults.not_ready ? kMediumNotPresent : kInitializingCommandRequired;
    }
    // Unsigned 24-bit value from CDB bytes 2 to 4, ranging from 0 to 16777215. SPACE reads the
    // same bytes as signed instead.
    uint32_t length6() const { return static_cast<uint32_t>(get_be(&cdb_[cdb::kLength6], 3)); }
    bool medium_error_at(bool reading, uint64_t pos);
    void hard_error(bool reading);
    // Bytes are only appended here; trimming to the initiator's buffer happens once, in run()
    // through cut_data_in.
    void append_in(const void *p, size_t n) {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        reply_.data.insert(reply_.data.end(), b, b + n);
    }
    void mode_pages(uint8_t page, std::vector<uint8_t> &out);
    void space_blocks(int32_t count);
    void space_filemarks(int32_t count);

    Drive &d_;
    DriveState &s_;
    std::span<const uint8_t> cdb_;
    // Data-out bytes sent by the initiator. They may be fewer than the CDB asks for, and WRITE
    // pads the gap with zeros.
    std::span<const uint8_t> out_;
    size_t max_in_;
    ScsiReply reply_;
};

// Builds 18-byte fixed-format sense. Sending info = -3 yields INFORMATION bytes FF FF FF FD.
std::array<uint8_t, 18> fixed_sense(SenseKey key, uint16_t asc, uint8_t flags, bool valid,
                                    int64_t info) {
    FixedSense sense{};
    sense.response_code = static_cast<uint8_t>(kSenseCurrent | (valid ? kSenseValid : 0));
    // Flags use only bits 5 to 7 and the key only bits 0 to 3, so OR keeps both intact.
    sense.flags_key = static_cast<uint8_t>(flags | key);
    // The pass through int32_t gives negative residues their two's-complement form. Larger values
    // keep only their low 32 bits.
    put_be(sense.information, 4, static_cast<uint32_t>(static_cast<int32_t>(info)));
    // 18 - 8 = 10 bytes follow the additional-length byte.
    sense.additional_length = sizeof(FixedSense) - 8;
    // The combined code splits into two bytes, for example 0x0402 becomes ASC 0x04 and ASCQ 0x02.
    sense.asc = static_cast<uint8_t>(asc >> 8);
    sense.ascq = static_cast<uint8_t>(asc);
    std::array<uint8_t, 18> bytes;
    std::memcpy(bytes.data(), &sense, sizeof sense);
    return bytes;
}

void Target::check(SenseKey key, uint16_t asc, uint8_t flags, bool valid, int64_t info) {
    reply_.status = kCheckCondition;
    reply_.has_sense = true;
    reply_.sense = fixed_sense(key, asc, flags, valid, info);
}

// An injected fault is a file and block pair, and a negative file turns it off. position_of turns
// the pair into an object index. If that lookup fails, no error is raised.
bool Target::medium_error_at(bool reading, uint64_t pos) {
    const Faults &f = s_.faults;
    int64_t file = reading ? f.read_error_file : f.write_error_file;
    int64_t block = reading ? f.read_error_block : f.write_error_block;
    uint64_t at = 0;
    return file >= 0 && d_.position_of(file, block, at) && at == pos;
}

// The error is counted before the sense is built, so the LOG SENSE error-counter pages include it.
// An injected hardware fault takes precedence over the medium error.
void Target::hard_error(bool reading) {
    if (reading)
        s_.counters.read_errors += 1;
    else
        s_.counters.write_errors += 1;
    if (s_.faults.hardware_error)
        check(kHardwareError, kInternalTargetFailure);
    else
        check(kMediumError, reading ? kUnrecoveredReadError : kWriteError);
}

// Only the object position moves; the current partition stays selected.
void Target::rewind() { s_.position = 0; }

void Target::request_sense() {
    // The sense of a failed command went out with it (autosense); what is
    // left to report is a pending unit attention, an empty drive, or nothing.
    uint8_t buf[kLongSenseLength] = {};
    // The sense is built in the 18-byte struct and copied to the front of the 32-byte buffer. The
    // 14 bytes after it stay zero unless model pages fill them.
    FixedSense sense{};
    sense.response_code = kSenseCurrent;
    // 32 - 8 = 24 bytes follow, covering the vendor tail as well.
    sense.additional_length = kLongSenseLength - 8;
    // Reporting the attention clears it. With no tape present it stays pending, and NOT READY is
    // reported instead.
    if (s_.unit_attention && tape_present()) {
        s_.unit_attention = 0;
        sense.flags_key = kUnitAttention;
        // ASC 0x28; ASCQ stays 0 from value-initialisation.
        sense.asc = kNotReadyToReadyChange >> 8;
    } else if (!tape_present()) {
        // When neither branch applies, the sense key stays 0, NO SENSE.
        sense.flags_key = kNotReady;
        sense.asc = static_cast<uint8_t>(not_ready_reason() >> 8);
        sense.ascq = static_cast<uint8_t>(not_ready_reason() & 0xFF);
    }
    std::memcpy(buf, &sense, sizeof sense);
    if (const ModelPages *m = model_pages(d_.persona()))
        fill_vendor_sense(*m, model_inputs(d_), buf);
    // The allocation length caps the reply: 0 returns nothing, and anything above 32 returns 32
    // bytes.
    size_t n = std::min<size_t>(cdb_[cdb::kAllocation6], sizeof buf);
    append_in(buf, n);
}

void Target::read_block_limits() {
    const Persona &p = d_.persona();
    BlockLimits lim{};
    // Limits are clamped to the field widths: a max_block of 0x1000000 reports 0xFFFFFF, and the
    // minimum is held to 16 bits. Granularity stays 0.
    put_be(lim.max_length, 3, std::min<uint32_t>(p.max_block, 0xFFFFFF));
    put_be(lim.min_length, 2, std::min<uint32_t>(p.min_block, 0xFFFF));
    append_in(&lim, sizeof lim);
}

// With the fixed bit set, the length counts blocks of s_.block_size; otherwise it is the byte size
// of a single block. Block bytes are not copied here: each block read is recorded as an Object
// pointing at its data_offset.
void Target::read6() {
    const bool fixed = cdb_[cdb::kByte1] & cdb::kFixed;
    const bool sili = cdb_[cdb::kByte1] & cdb::kSili;
    const uint32_t requested = length6();
    // Fixed mode needs a block size set by MODE SELECT; with 0 it is refused.
    if (fixed && s_.block_size == 0)
        return illegal();
    // A zero length neither moves the tape nor reports anything.
    if (requested == 0)
        return;
    const uint32_t blocks = fixed ? requested : 1;
    const uint32_t want = fixed ? s_.block_size : requested;
    for (uint32_t done = 0; done < blocks; ++done) {
        // In fixed mode the residue counts the blocks not yet transferred, this one included.
        // Reading 5 blocks with a filemark met at done = 2 gives 3. In variable mode it is the
        // requested byte count.
        const int64_t residue = fixed ? blocks - done : requested;
        if (s_.position >= d_.cur().objects)
            return check(kBlankCheck, kEndOfDataDetected, 0, true, residue);
        Object obj{};
        // A lookup failure reports an unrecovered read error and leaves the position where it was.
        if (d_.object_at(s_.position, obj) != 0)
            return check(kMediumError, kUnrecoveredReadError);
        if (obj.kind == ObjectKind::FileMark) {
            // The position moves past the mark, so the next READ starts in the following file.
            s_.position += 1;
            return check(kNoSense, kFilemarkDetected, kSenseFilemark, true, residue);
        }
        // Checked after the filemark test, so a filemark is still reported at a faulted position.
        // The position does not advance past a failed block.
        if (medium_error_at(true, s_.position))
            return hard_error(true);
        // Advancing before the length checks leaves the tape after the block even when ILI is
        // reported.
        s_.position += 1;
        // Longer blocks are recorded cut to the requested size. Zero-length blocks add no entry.
        if (size_t n = std::min<size_t>(obj.length, want); n > 0)
            reply_.recorded.push_back(
                {ObjectKind::Block, static_cast<uint32_t>(n), obj.data_offset});
        // The counters take the full block length, not the part recorded.
        count_read(s_, 1, obj.length);
        // In fixed mode any size mismatch stops the transfer, with INFORMATION = blocks - done. In
        // variable mode SILI hides only short blocks, and INFORMATION = want - length: asking for
        // 512 from a 1024-byte block gives -512.
        if (obj.length != want) {
            if (fixed)
                return check(kNoSense, kNoAdditional, kSenseIli, true, blocks - done);
            if (!sili || obj.length > want)
                return check(kNoSense, kNoAdditional, kSenseIli, true,
                             static_cast<int64_t>(want) - static_cast<int64_t>(obj.length));
        }
    }
}

void Target::write6() {
    const bool fixed = cdb_[cdb::kByte1] & cdb::kFixed;
    const uint32_t requested = length6();
    if (fixed && s_.block_size == 0)
        return illegal();
    // Tested before the zero-length case, so even an empty WRITE to a protected tape reports DATA
    // PROTECT.
    if (s_.write_protected)
        return check(kDataProtect, kWriteProtected);
    if (requested == 0)
        return;
    const uint32_t blocks = fixed ? requested : 1;
    const uint32_t size = fixed ? s_.block_size : requested;
    // A variable-mode block must fit the persona's limits and kMaxBlockBytes.
    if (!fixed &&
        (size < d_.persona().min_block || size > d_.persona().max_block || size > kMaxBlockBytes))
        return illegal();
    uint64_t before = 0;
    // bytes_before gives the data ahead of the position, and the end-point tests compare against
    // it.
    if (d_.bytes_before(s_.position, before) != 0)
        return check(kMediumError, kWriteError);
    std::vector<uint8_t> block; // a block the initiator sent short, padded
    for (uint32_t done = 0; done < blocks; ++done) {
        // Checked before each block. With 990 bytes written, a size of 20 and an end point of
        // 1000, VOLUME OVERFLOW reports the blocks not written. Blocks already appended stay on
        // tape.
        if (before + size > d_.end_point())
            return check(kVolumeOverflow, kEndOfPartitionDetected, kSenseEom, true,
                         fixed ? blocks - done : requested);
        if (medium_error_at(false, s_.position))
            return hard_error(false);
        // truncate_at is called before each append_block, so each block is appended where
        // truncation left the partition.
        if (d_.truncate_at(s_.position) != 0)
            return check(kMediumError, kWriteError);
        // Bytes the initiator did not send are written as zeros.
        size_t offset = static_cast<size_t>(done) * size;
        // This counts the bytes of this block actually sent. With size 512 and 1000 bytes sent,
        // block 1 has 488, which are padded with 24 zeros. Block 2 starts at 1024 and is all
        // zeros.
        size_t have = offset < out_.size() ? std::min<size_t>(size, out_.size() - offset) : 0;
        const uint8_t *src = nullptr;
        // A fully sent block is passed straight from the data-out buffer without copying.
        if (have == size) {
            src = out_.data() + offset;
        } else {
            block.assign(size, 0);
            src = block.data();
            if (have > 0)
                std::memcpy(block.data(), out_.data() + offset, have);
        }
        if (d_.append_block(src, size) != 0)
            return check(kMediumError, kWriteError);
        s_.position += 1;
        // The byte total is kept locally rather than asked of the drive again for each block.
        before += size;
        count_written(s_, 1, size);
    }
    // Crossing early warning still writes every block; only CHECK CONDITION with EOM and
    // INFORMATION 0 follows.
    if (before >= d_.early_warning_point())
        check(kNoSense, kEndOfPartitionDetected, kSenseEom, true, 0);
}

void Target::write_filemarks() {
    if (cdb_[cdb::kByte1] & cdb::kWriteSetmarks)
        return illegal();
    if (s_.write_protected)
        return check(kDataProtect, kWriteProtected);
    uint32_t count = length6();
    // A count of 0 returns GOOD without touching the tape.
    if (count == 0)
        return; // flushes the buffer; nothing to flush here
    // The short-circuit appends marks only after truncation succeeds.
    if (d_.truncate_at(s_.position) != 0 || d_.append_filemarks(count) != 0)
        return check(kMediumError, kWriteError);
    s_.position += count;
    uint64_t before = 0;
    // The before > 0 test keeps an empty partition from reporting EOM even when the early-warning
    // point is 0.
    if (d_.bytes_before(s_.position, before) == 0 && before >= d_.early_warning_point() &&
        before > 0)
        check(kNoSense, kEndOfPartitionDetected, kSenseEom, true, 0);
}

// marks counts the filemarks before the position. That number is therefore the index of the next
// filemark ahead, and marks - 1 is the index of the one behind.
void Target::space_blocks(int32_t count) {
    uint64_t marks = 0;
    if (d_.filemarks_before(s_.position, marks) != 0)
        return check(kMediumError, kUnrecoveredReadError);
    const PartitionState &ps = d_.cur();
    if (count > 0) {
        // With no filemark ahead, the limit is end of data, and running out of room there reports
        // BLANK CHECK.
        uint64_t next_mark = ps.objects;
        if ((marks < ps.filemarks && d_.filemark_position(marks, next_mark) != 0) ||
            next_mark < s_.position)
            return check(kMediumError, kUnrecoveredReadError); // a file-mark index out of order
        uint64_t room = next_mark - s_.position;
        // Example: at position 10 with the next mark at 13, a count of 5 has room 3. The position
        // becomes 14, just past the mark, with residue 2.
        if (static_cast<uint64_t>(count) <= room) {
            s_.position += static_cast<uint64_t>(count);
            return;
        }
        int64_t residue = count - static_cast<int64_t>(room);
        if (next_mark < ps.objects) {
            s_.position = next_mark + 1;
            return check(kNoSense, kFilemarkDetected, kSenseFilemark, true, residue);
        }
        s_.position = ps.objects;
        return check(kBlankCheck, kEndOfDataDetected, 0, true, residue);
    }
    // The count comes from a signed 24-bit field, so negating it cannot overflow.
    uint64_t n = static_cast<uint64_t>(-static_cast<int64_t>(count));
    // file_start is the object after the previous filemark, or 0 when none precedes.
    uint64_t file_start = 0, mark = 0;
    if (marks > 0) {
        if (d_.filemark_position(marks - 1, mark) != 0)
            return check(kMediumError, kUnrecoveredReadError);
        file_start = mark + 1;
    }
    if (file_start > s_.position)
        return check(kMediumError, kUnrecoveredReadError);
    uint64_t room = s_.position - file_start;
    // Example: at position 20 with the previous mark at 15, file_start is 16 and room is 4. A
    // count of -6 stops on the mark at 15 with residue 2.
    if (n <= room) {
        s_.position -= n;
        return;
    }
    int64_t residue = static_cast<int64_t>(n - room);
    if (marks > 0) {
        s_.position = mark;
        return check(kNoSense, kFilemarkDetected, kSenseFilemark, true, residue);
    }
    s_.position = 0;
    // With no mark behind, the tape stops at the beginning of the partition with the EOM bit set.
    check(kNoSense, kBeginningOfPartitionDetected, kSenseEom, true, residue);
}

void Target::space_filemarks(int32_t count) {
    uint64_t marks = 0;
    if (d_.filemarks_before(s_.position, marks) != 0)
        return check(kMediumError, kUnrecoveredReadError);
    const PartitionState &ps = d_.cur();
    if (count > 0) {
        // Index of the filemark to cross. Two marks behind and a count of 3 target mark index 4,
        // and success leaves the position just after it.
        uint64_t target = marks + static_cast<uint64_t>(count) - 1;
        if (target < ps.filemarks) {
            uint64_t at = 0;
            if (d_.filemark_position(target, at) != 0)
                return check(kMediumError, kUnrecoveredReadError);
            s_.position = at + 1;
            return;
        }
        // With 4 filemarks (indices 0 to 3), target 4 gives residue 1 and the tape ends at end of
        // data.
        int64_t residue = static_cast<int64_t>(target - ps.filemarks + 1);
        s_.position = ps.objects;
        return check(kBlankCheck, kEndOfDataDetected, 0, true, residue);
    }
    uint64_t n = static_cast<uint64_t>(-static_cast<int64_t>(count));
    if (marks >= n) {
        uint64_t at = 0;
        // Backward spacing ends on the mark itself, not after it. With 3 marks behind, -1 lands on
        // index 2.
        if (d_.filemark_position(marks - n, at) != 0)
            return check(kMediumError, kUnrecoveredReadError);
        s_.position = at;
        return;
    }
    // With fewer marks behind than asked for, the position goes to 0 and the residue is the marks
    // not crossed.
    s_.position = 0;
    check(kNoSense, kBeginningOfPartitionDetected, kSenseEom, true,
          static_cast<int64_t>(n - marks));
}

void Target::space() {
    const uint8_t code = cdb_[cdb::kByte1] & cdb::kSpaceCodeMask;
    // The bytes are read as signed 24-bit, so 0xFFFFFF is -1.
    const int32_t count = get_s24(&cdb_[cdb::kLength6]);
    switch (code) {
    case cdb::kSpaceBlocks:
        // A count of 0 is no motion and returns GOOD.
        if (count != 0)
            space_blocks(count);
        return;
    case cdb::kSpaceFilemarks:
        if (count != 0)
            space_filemarks(count);
        return;
    // SPACE to end of data is not checked against blocks or marks and never fails.
    case cdb::kSpaceEod:
        s_.position = d_.cur().objects;
        return;
    // Other codes, such as sequential filemarks or setmarks, are refused.
    default:
        return illegal();
    }
}

void Target::inquiry() {
    const uint8_t alloc = cdb_[cdb::kAllocation6];
    std::vector<uint8_t> out;
    if (cdb_[cdb::kByte1] & cdb::kEvpd) {
        const uint8_t page = cdb_[cdb::kPageCode];
        if (page == kVpdSupportedPages) {
            // The supported-pages VPD list is a 4-byte header with page length 2, then the two
            // page codes served.
            out = {kSequentialAccess,  kVpdSupportedPages, 0, 2,
                   kVpdSupportedPages, kVpdSerialNumber};
        } else if (page == kVpdSerialNumber) {
            // The serial is taken as a C string, and its length must fit the single length byte at
            // offset 3.
            size_t len = std::strlen(s_.serial);
            out.assign(4 + len, 0);
            out[0] = kSequentialAccess;
            out[1] = kVpdSerialNumber;
            out[3] = static_cast<uint8_t>(len);
            std::memcpy(out.data() + 4, s_.serial, len);
        } else {
            return illegal();
        }
    } else {
        // A page code without EVPD is refused.
        if (cdb_[cdb::kPageCode] != 0)
            return illegal();
        InquiryData inq{};
        inq.device_type = kSequentialAccess;
        inq.rmb = kRemovable;
        inq.version = d_.persona().version;
        inq.response_format = 2;
        // 56 - 5 = 51 bytes follow byte 4.
        inq.additional_length = sizeof(InquiryData) - 5;
        // Fills the field with spaces and copies at most n bytes with no terminator, so longer
        // strings are cut.
        auto pad = [](char *dst, size_t n, const char *src) {
            std::memset(dst, ' ', n);
            std::memcpy(dst, src, std::min(n, std::strlen(src)));
        };
        pad(inq.vendor, sizeof inq.vendor, s_.vendor);
        pad(inq.product, sizeof inq.product, s_.product);
        pad(inq.revision, sizeof inq.revision, s_.revision);
        out.resize(sizeof inq);
        std::memcpy(out.data(), &inq, sizeof inq);
    }
    // The CDB's allocation length caps the reply; 0 returns nothing.
    out.resize(std::min<size_t>(out.size(), alloc));
    append_in(out.data(), out.size());
}

// For 0x3F every supported page is appended in the order compression, configuration, partition. A
// single code appends at most one page. An unsupported code leaves out untouched, which callers
// detect by emptiness.
void Target::mode_pages(uint8_t page, std::vector<uint8_t> &out) {
    const Persona &p = d_.persona();
    auto add = [&](const auto &pg) {
        const uint8_t *b = reinterpret_cast<const uint8_t *>(&pg);
        out.insert(out.end(), b, b + sizeof pg);
    };
    const bool all = page == kAllPages;
    if ((all || page == kCompressionPageCode) && (p.mode_pages & kModePageCompression)) {
        CompressionPage c{};
        c.code = kCompressionPageCode;
        c.length = sizeof c - 2;
        // DCC is always set; DCE follows the current compression setting.
        c.dce_dcc = static_cast<uint8_t>(kDcc | (s_.compression ? kDce : 0));
        c.dde = kDde;
        put_be(c.compression_algorithm, 4, 1);
        put_be(c.decompression_algorithm, 4, 1);
        add(c);
    }
    if ((all || page == kDeviceConfigurationPageCode) && (p.mode_pages & kModePageConfig)) {
        DeviceConfigurationPage c{};
        c.code = kDeviceConfigurationPageCode;
        c.length = sizeof c - 2;
        c.active_partition = static_cast<uint8_t>(s_.partition);
        // 0x18 sets EEG and SEW in byte 10.
        c.flags10 = 0x18; // EEG, SEW
        c.select_compression = s_.compression ? 1 : 0;
        add(c);
    }
    if ((all || page == kPartitionPageCode) && (p.mode_pages & kModePagePartition)) {
        PartitionPageHeader h{};
        h.code = kPartitionPageCode;
        // Room for the size of every partition the drive allows, as drives
        // report the page; sizes of partitions not made are 0.
        const uint32_t sizes = std::max<uint32_t>(p.max_partitions + 1u, s_.partitions);
        h.length = static_cast<uint8_t>(sizeof h - 2 + 2 * sizes);
        h.max_additional = p.max_partitions;
        h.additional_defined = static_cast<uint8_t>(s_.partitions - 1);
        const bool gigabytes = p.mode_pages & kModePagePartitionGigabytes;
        h.flags = gigabytes ? kPsumPowerOfTen : kPsumMegabytes;
        h.partition_units = gigabytes ? kGigabyteUnits : 0;
        add(h);
        for (uint32_t i = 0; i < sizes; ++i) {
            uint8_t size[2] = {};
            const uint64_t bytes = i < s_.partitions ? s_.part[i].capacity : 0;
            // In gigabyte units 2500000000 bytes report 2; otherwise bytes >> 20 gives megabytes.
            // Both are clamped to 0xFFFF.
            put_be(size, 2,
                   std::min<uint64_t>(gigabytes ? bytes / kGigabyte : bytes >> 20, 0xFFFF));
            out.insert(out.end(), size, size + 2);
        }
    }
}

// Page 0 returns the header and, unless DBD is set, the block descriptor only.
void Target::mode_sense() {
    const uint8_t page = cdb_[cdb::kPageCode] & cdb::kPageCodeMask;
    const bool dbd = cdb_[cdb::kByte1] & cdb::kDbd;
    std::vector<uint8_t> pages;
    if (page != 0)
        mode_pages(page, pages);
    // Model pages are asked only when the built-in pages gave nothing for the code.
    if (const ModelPages *m = model_pages(d_.persona()); m && page != 0 && pages.empty())
        build_mode_page(*m, model_inputs(d_), page, pages);
    // A request for all pages may come back empty; a single page that is not served is refused.
    if (page != 0 && page != kAllPages && pages.empty())
        return illegal();
    ModeHeader6 h{};
    h.device_specific =
        static_cast<uint8_t>(kModeBuffered | (s_.write_protected ? kModeWriteProtect : 0));
    h.block_descriptor_length = dbd ? 0 : sizeof(BlockDescriptor);
    std::vector<uint8_t> out(sizeof h);
    if (!dbd) {
        BlockDescriptor bd{};
        // Density reports the MODE SELECT choice, or the medium's when that is 0; with no tape
        // present it is 0.
        bd.density = tape_present() ? (s_.density != 0 ? s_.density : s_.medium_density) : 0;
        put_be(bd.block_length, 3, s_.block_size);
        // The block count is filled only from model pages with a tape present; otherwise it stays
        // 0.
        if (const ModelPages *m = model_pages(d_.persona()); m && tape_present())
            put_be(bd.blocks, 3, model_block_count(*m, model_inputs(d_)));
        const uint8_t *b = reinterpret_cast<const uint8_t *>(&bd);
        out.insert(out.end(), b, b + sizeof bd);
    }
    out.insert(out.end(), pages.begin(), pages.end());
    // Counts the bytes after byte 0: a header of 4, a descriptor of 8 and a compression page of 16
    // give 27.
    h.data_length = static_cast<uint8_t>(std::min<size_t>(out.size() - 1, 0xFF));
    std::memcpy(out.data(), &h, sizeof h);
    out.resize(std::min<size_t>(out.size(), cdb_[cdb::kAllocation6]));
    append_in(out.data(), out.size());
}

void Target::mode_select() {
    // The parameter list length from the CDB is limited to the bytes actually sent.
    const size_t length = std::min<size_t>(cdb_[cdb::kAllocation6], out_.size());
    if (length == 0)
        return;
    if (length < sizeof(ModeHeader6))
        return illegal(kParameterListLengthError);
    const Persona &p = d_.persona();
    const std::span<const uint8_t> data = out_.first(length);
    // The block descriptor length in header byte 3 must be 0 or 8.
    const size_t bdl = data[3];
    if (bdl != 0 && bdl != sizeof(BlockDescriptor))
        return illegal(kInvalidFieldInParameterList);
    if (sizeof(ModeHeader6) + bdl > length)
        return illegal(kParameterListLengthError);
    // Check everything first, then apply: a refused select changes nothing.
    int density = -1;
    int64_t block = -1;
    if (bdl) {
        const uint8_t *bd = data.data() + sizeof(ModeHeader6);
        density = bd[0];
        // Block length comes from descriptor bytes 5 to 7.
        block = static_cast<int64_t>(get_be(bd + 5, 3));
        // Codes 0 and 0x7F are always accepted, and others only when listed by the persona; zero
        // entries in that list never match.
        bool accepted = density == 0 || density == 0x7F; // 0x7F: keep the current density
        for (uint8_t code : p.densities)
            accepted = accepted || (code != 0 && code == density);
        // Block length 0 selects variable mode; any other value must lie within the persona's
        // range.
        if (!accepted || (block != 0 && (block < p.min_block || block > p.max_block)))
            return illegal(kInvalidFieldInParameterList);
    }
    int compression = -1;
    std::vector<uint64_t> partition_sizes;
    // Vendor pages are taken into a copy, applied with the rest.
    VendorSettings vendor{s_.mount_partition, s_.ait_format, s_.compression};
    // Each page gives its code and a length byte. len adds the 2 header bytes, so the walk lands
    // exactly on the next page.
    for (size_t at = sizeof(ModeHeader6) + bdl; at < length;) {
        if (at + 2 > length)
            return illegal(kParameterListLengthError);
        const uint8_t code = data[at] & cdb::kPageCodeMask;
        const size_t len = data[at + 1] + 2u;
        if (at + len > length)
            return illegal(kParameterListLengthError);
        // A compression page shorter than the full struct does not match here and goes on to the
        // model-page path.
        if (code == kCompressionPageCode && (p.mode_pages & kModePageCompression) &&
            len >= sizeof(CompressionPage))
            compression = (data[at + 2] & kDce) ? 1 : 0;
        else if (code == kDeviceConfigurationPageCode && (p.mode_pages & kModePageConfig) &&
                 len >= sizeof(DeviceConfigurationPage))
            compression = data[at + 14] != 0 ? 1 : 0;
        else if (code == kPartitionPageCode && (p.mode_pages & kModePagePartition) &&
                 len >= sizeof(PartitionPageHeader)) {
            // Byte 3 holds the number of additional partitions defined.
            const uint8_t extra = data[at + 3];
            if (extra > p.max_partitions || extra + 1 > kMaxPartitions)
                return illegal(kInvalidFieldInParameterList);
            // Without IDP the page is accepted but the partition layout is not changed.
            if (data[at + 4] & kIdp) {
                const std::optional<uint64_t> unit =
                    partition_unit(p, data[at + 4], data[at + 6]);
                if (!unit || len < sizeof(PartitionPageHeader) + 2u * extra)
                    return illegal(kInvalidFieldInParameterList);
                // Every partition but the last takes its size; the last
                // takes its own when the page gives one, else what is left.
                const uint8_t given = len >= sizeof(PartitionPageHeader) + 2u * (extra + 1u)
                                          ? static_cast<uint8_t>(extra + 1)
                                          : extra;
                uint64_t used = 0;
                partition_sizes.clear();
                for (uint8_t i = 0; i < given; ++i) {
                    const uint64_t bytes =
                        get_be(data.data() + at + sizeof(PartitionPageHeader) + 2 * i, 2) * *unit;
                    // A last size of 0 is treated as not given, so the last partition takes what
                    // is left.
                    if (i == extra && bytes == 0)
                        break;
                    partition_sizes.push_back(bytes);
                    used += bytes;
                }
                const bool last_given = partition_sizes.size() == extra + 1u;
                // With capacity 100 and sizes 40 and 60 both given, used equals capacity and is
                // accepted. Given only 40, the last partition gets 60. Given only 100, it is
                // refused since nothing would be left.
                if (last_given ? used > s_.capacity : used >= s_.capacity)
                    return illegal(kInvalidFieldInParameterList);
                if (!last_given)
                    partition_sizes.push_back(s_.capacity - used);
            }
        } else if (const ModelPages *m = model_pages(p);
                   !m || !select_mode_page(*m, data.subspan(at, len), vendor)) {
            return illegal(kInvalidFieldInParameterList);
        }
        at += len;
    }
    // Partitions are formatted before any other setting is applied; if that fails, none of them is
    // applied.
    if (!partition_sizes.empty()) {
        if (d_.format_partitions(partition_sizes) != 0)
            return check(kMediumError, kWriteError);
    }
    // 0x7F keeps the current density. Storing 0 makes MODE SENSE report the medium's density
    // again.
    if (density >= 0 && density != 0x7F)
        s_.density = static_cast<uint8_t>(density);
    if (block >= 0)
        s_.block_size = static_cast<uint32_t>(block);
    if (compression >= 0)
        s_.compression = static_cast<uint8_t>(compression);
    // The vendor copy is stored even when no vendor page came, in which case it holds the values
    // read at the start.
    s_.mount_partition = vendor.mount_partition;
    s_.ait_format = vendor.ait_format;
    // A standard compression page takes precedence over a vendor page's compression setting.
    if (compression < 0)
        s_.compression = vendor.compression;
}

void Target::erase() {
    if (s_.write_protected)
        return check(kDataProtect, kWriteProtected);
    if (d_.erase_from(s_.position) != 0)
        return check(kMediumError, kWriteError);
}

void Target::load_unload() {
    // Byte 4 holds the load bits; the retension bit is not examined.
    const uint8_t how = cdb_[cdb::kAllocation6];
    if (how & cdb::kLoadEot)
        return illegal();
    if (how & cdb::kLoad) {
        // With an injected not-ready fault, a LOAD reports no medium.
        if (s_.faults.not_ready)
            return check(kNotReady, kMediumNotPresent);
        load_cartridge(s_);
        s_.position = 0;
        return;
    }
    s_.position = 0;
    // Once unloaded, commands needing a tape get NOT READY with "initializing command required"
    // until a LOAD.
    s_.loaded = 0;
}

void Target::locate() {
    if (cdb_[cdb::kByte1] & cdb::kLocateChangePartition) {
        const uint8_t part = cdb_[cdb::kLocatePartition];
        if (part >= s_.partitions)
            return illegal();
        // Selecting the current partition again neither reselects it nor resets the position.
        if (part != s_.partition) {
            s_.partition = part;
            if (d_.select_partition() != 0)
                return check(kMediumError, kUnrecoveredReadError);
            s_.position = 0;
        }
    }
    // Big-endian logical object address from CDB bytes 3 to 6.
    const uint64_t target = get_be(&cdb_[cdb::kLocateAddress], 4);
    // An address equal to the object count is end of data and succeeds. Beyond it, the tape parks
    // at end of data with BLANK CHECK and EOM but no INFORMATION.
    if (target > d_.cur().objects) {
        s_.position = d_.cur().objects;
        return check(kBlankCheck, kEndOfDataDetected, kSenseEom);
    }
    s_.position = target;
}

void Target::read_position() {
    // Service actions 0 and 1 both give the short form; others are refused.
    if ((cdb_[cdb::kByte1] & cdb::kReadPositionServiceMask) > 1)
        return illegal();
    ReadPositionShort rp{};
    uint64_t before = 0;
    // EOP is set only with data ahead of the position and the early-warning point reached, the
    // same test WRITE FILEMARKS uses.
    const bool eop = d_.bytes_before(s_.position, before) == 0 && before > 0 &&
                     before >= d_.early_warning_point();
    rp.flags =
        static_cast<uint8_t>((s_.position == 0 ? kPositionBop : 0) | (eop ? kPositionEop : 0));
    // A position beyond 32 bits sets BPU, and the block fields keep only its low 32 bits.
    if (s_.position > 0xFFFFFFFFull)
        rp.flags |= kPositionUnknown;
    rp.partition = static_cast<uint8_t>(s_.partition);
    // First and last block are the same and the buffer counts stay 0.
    put_be(rp.first_block, 4, s_.position);
    put_be(rp.last_block, 4, s_.position);
    append_in(&rp, sizeof rp);
}

void Target::report_density_support() {
    const Persona &p = d_.persona();
    std::vector<uint8_t> out(sizeof(DensityReportHeader));
    // The model-page report is used whenever its builder succeeds; otherwise the generic
    // descriptors follow.
    if (const ModelPages *m = model_pages(p);
        m && build_density_report(*m, model_inputs(d_), out)) {
        out.resize(std::min<size_t>(out.size(), get_be(&cdb_[cdb::kAllocation10], 2)));
        append_in(out.data(), out.size());
        return;
    }
    // The current density is chosen as in the MODE SENSE block descriptor and is marked DEFLT.
    const uint8_t current = s_.density != 0 ? s_.density : s_.medium_density;
    for (uint8_t code : p.densities) {
        if (code == 0 || code == 0x7F)
            continue;
        DensityDescriptor dd{};
        dd.primary_code = dd.secondary_code = code;
        dd.flags = static_cast<uint8_t>(kDensityWriteOk | (code == current ? kDensityDefault : 0));
        // Capacity is reported in 2^20-byte units.
        put_be(dd.capacity_mb, 4, s_.capacity >> 20);
        std::memset(dd.organization, ' ', sizeof dd.organization);
        std::memset(dd.name, ' ', sizeof dd.name);
        std::memset(dd.description, ' ', sizeof dd.description);
        std::memcpy(dd.organization, "KRO", 3);
        const uint8_t *b = reinterpret_cast<const uint8_t *>(&dd);
        out.insert(out.end(), b, b + sizeof dd);
    }
    // The available length excludes its own 2 bytes: two descriptors give 4 + 104 - 2 = 106.
    put_be(out.data(), 2, out.size() - 2);
    out.resize(std::min<size_t>(out.size(), get_be(&cdb_[cdb::kAllocation10], 2)));
    append_in(out.data(), out.size());
}

void Target::log_select() {
    // Without PCR the command does nothing and returns GOOD.
    if (!(cdb_[cdb::kByte1] & cdb::kLogPcr))
        return;
    if (get_be(&cdb_[cdb::kAllocation10], 2) != 0)
        return illegal();
    // Totals are kept before the counters are cleared; the order matters.
    keep_cartridge_totals(s_);
    s_.counters = LogCounters{};
}

void Target::log_sense() {
    if (cdb_[cdb::kByte1] & cdb::kLogPpc)
        return illegal();
    const uint8_t page = cdb_[cdb::kPageCode] & cdb::kPageCodeMask;
    // Only page control 0x40 returns counter values; other page controls report every value as 0.
    const bool cumulative = (cdb_[cdb::kPageCode] & cdb::kPageControlMask) == 0x40;
    std::vector<uint8_t> out(sizeof(LogPageHeader));
    if (const ModelPages *m = model_pages(d_.persona())) {
        if (!build_log_page(*m, model_inputs(d_), page, out))
            return illegal();
        out.resize(std::min<size_t>(out.size(), get_be(&cdb_[cdb::kAllocation10], 2)));
        append_in(out.data(), out.size());
        return;
    }
    out[0] = page;
    // Appends a parameter header and then a big-endian value of `length` bytes.
    auto param = [&](uint16_t code, uint64_t value, uint8_t length) {
        LogParameterHeader h{};
        put_be(h.code, 2, code);
        h.length = length;
        const uint8_t *b = reinterpret_cast<const uint8_t *>(&h);
        out.insert(out.end(), b, b + sizeof h);
        size_t at = out.size();
        out.resize(at + length);
        put_be(out.data() + at, length, cumulative ? value : 0);
    };
    const LogCounters &c = s_.counters;
    switch (page) {
    case kLogSupportedPages:
        out.insert(out.end(), {kLogSupportedPages, kLogWriteErrors, kLogReadErrors});
        break;
    case kLogWriteErrors:
        param(kLogCorrectedErrors, c.write_corrected, 4);
        param(kLogBytesProcessed, c.write_bytes, 6);
        param(kLogUncorrectedErrors, c.write_errors, 4);
        break;
    case kLogReadErrors:
        param(kLogCorrectedErrors, c.read_corrected, 4);
        param(kLogBytesProcessed, c.read_bytes, 6);
        param(kLogUncorrectedErrors, c.read_errors, 4);
        break;
    default:
        return illegal();
    }
    // The page length excludes the 4-byte header.
    put_be(out.data() + 2, 2, out.size() - sizeof(LogPageHeader));
    out.resize(std::min<size_t>(out.size(), get_be(&cdb_[cdb::kAllocation10], 2)));
    append_in(out.data(), out.size());
}

// Drives without a cartridge memory do not know the command. A pending unit
// attention is left for the next command.
void Target::read_attribute() {
    if (!has_cartridge_memory(d_.persona()))
        return illegal(kInvalidOpcode);
    // The dispatch row does not require a tape, so NOT READY is reported here, after the opcode
    // check.
    if (!tape_present())
        return check(kNotReady, not_ready_reason());
    std::vector<uint8_t> out;
    // Any result other than ok is reported as an invalid field in the CDB.
    if (read_attributes(d_, cdb_, out) != AttributeReply::ok)
        return illegal();
    append_in(out.data(), out.size());
}

struct CommandRow {
    uint8_t opcode;
    // Minimum CDB length; shorter CDBs are refused before the handler runs.
    uint8_t cdb_length;
    bool needs_tape;     // NOT READY without a tape
    bool sees_attention; // reports a pending unit attention
    void (Target::*run)();
};

// clang-format off
constexpr CommandRow kCommands[] = {
//   opcode                  len  tape   UA     handler
    {kTestUnitReady,         6,   true,  true,  &Target::test_unit_ready},
    {kRewind,                6,   true,  true,  &Target::rewind},
    {kRequestSense,          6,   false, false, &Target::request_sense},
    {kReadBlockLimits,       6,   false, true,  &Target::read_block_limits},
    {kRead6,                 6,   true,  true,  &Target::read6},
    {kWrite6,                6,   true,  true,  &Target::write6},
    {kWriteFilemarks6,       6,   true,  true,  &Target::write_filemarks},
    {kSpace6,                6,   true,  true,  &Target::space},
    {kInquiry,               6,   false, false, &Target::inquiry},
    {kModeSelect6,           6,   false, true,  &Target::mode_select},
    {kErase6,                6,   true,  true,  &Target::erase},
    {kModeSense6,            6,   false, true,  &Target::mode_sense},
    {kLoadUnload,            6,   false, true,  &Target::load_unload},
    {kLocate10,              10,  true,  true,  &Target::locate},
    {kReadPosition,          10,  true,  true,  &Target::read_position},
    {kReportDensitySupport,  10,  false, true,  &Target::report_density_support},
    {kLogSelect,             10,  false, true,  &Target::log_select},
    {kLogSense,              10,  false, true,  &Target::log_sense},
    {kReadAttribute,         16,  false, false, &Target::read_attribute},
};
// clang-format on

ScsiReply Target::run() {
    // Checks run in a fixed order: busy, opcode, CDB length, unit attention, tape present, drive
    // check, then the handler. BUSY carries no sense.
    if (s_.faults.busy) {
        reply_.status = kBusy;
        return std::move(reply_);
    }
    const CommandRow *row = nullptr;
    // The opcode is tested through every row; since each opcode appears once, at most one row
    // matches.
    for (const CommandRow &r : kCommands)
        if (!cdb_.empty() && r.opcode == cdb_[cdb::kOpcode])
            row = &r;
    if (row == nullptr) {
        illegal(kInvalidOpcode);
        return std::move(reply_);
    }
    if (cdb_.size() < row->cdb_length) {
        illegal();
        return std::move(reply_);
    }
    // The attention is reported once and then cleared, for example to the first TEST UNIT READY
    // after a load. With no tape present it waits.
    if (row->sees_attention && s_.unit_attention && tape_present()) {
        s_.unit_attention = 0;
        check(kUnitAttention, kNotReadyToReadyChange);
        return std::move(reply_);
    }
    if (row->needs_tape && !tape_present()) {
        check(kNotReady, not_ready_reason());
        return std::move(reply_);
    }
    // A nonzero drive check fails the command with a hardware error before its handler runs.
    if (d_.check() != 0) {
        check(kHardwareError, kInternalTargetFailure);
        return std::move(reply_);
    }
    (this->*row->run)();
    // Trims the data-in to what the initiator can take, covering bytes and recorded blocks alike.
    reply_.cut_data_in(max_in_);
    return std::move(reply_);
}

} // namespace

std::array<uint8_t, 18> unreadable_block_sense() {
    return fixed_sense(kMediumError, kUnrecoveredReadError, 0, false, 0);
}

// Counts the reply bytes plus the bytes of every recorded block.
size_t ScsiReply::data_in_length() const {
    size_t n = data.size();
    for (const Object &o : recorded)
        n += o.length;
    return n;
}

// Reply bytes are kept first and recorded blocks take what is left, in order. With max 100, 20
// bytes and blocks of 50 and 50, the blocks become 50 and 30. Blocks that no longer fit are
// dropped.
void ScsiReply::cut_data_in(size_t max) {
    if (data.size() > max)
        data.resize(max);
    // After the resize data.size() is at most max, so this cannot underflow.
    size_t left = max - data.size();
    auto o = recorded.begin();
    for (; o != recorded.end() && left > 0; ++o) {
        o->length = static_cast<uint32_t>(std::min<size_t>(o->length, left));
        left -= o->length;
    }
    recorded.erase(o, recorded.end());
}

// Each command gets a fresh Target, so nothing but drive state carries from one command to the
// next.
ScsiReply execute_scsi(Drive &drive, std::span<const uint8_t> cdb,
                       std::span<const uint8_t> data_out, size_t max_in) {
    return Target(drive, cdb, data_out, max_in).run();
}

} // namespace kro::vdrive
