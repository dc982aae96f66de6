#include "vdrive/drive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kro::vdrive {

UniqueFd &UniqueFd::operator=(UniqueFd &&o) noexcept {
    if (this != &o) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string drive_directory(const std::string &dir, int n) {
    return dir + "/drive" + std::to_string(n);
}

std::string partition_file(const std::string &drive_dir, uint32_t p, const char *suffix) {
    return drive_dir + "/p" + std::to_string(p) + "." + suffix;
}

namespace {

bool terminated(const char *s, size_t n) { return std::memchr(s, '\0', n) != nullptr; }

int full_pwrite(int fd, const void *buf, size_t n, uint64_t off) {
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(off));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += w;
        n -= static_cast<size_t>(w);
        off += static_cast<uint64_t>(w);
    }
    return 0;
}

// Reads exactly n bytes; a short file is a corrupt image.
int full_pread(int fd, void *buf, size_t n, uint64_t off) {
    char *p = static_cast<char *>(buf);
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, static_cast<off_t>(off));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (r == 0)
            return EIO;
        p += r;
        n -= static_cast<size_t>(r);
        off += static_cast<uint64_t>(r);
    }
    return 0;
}

} // namespace

bool state_is_sane(const DriveState &s) {
    if (std::memcmp(s.magic, kStateMagic, sizeof s.magic) != 0 || s.version != kStateVersion ||
        s.size != sizeof(DriveState))
        return false;
    if (!terminated(s.vendor, sizeof s.vendor) || !terminated(s.product, sizeof s.product) ||
        !terminated(s.revision, sizeof s.revision) || !terminated(s.serial, sizeof s.serial))
        return false;
    if (s.partitions < 1 || s.partitions > kMaxPartitions || s.partition >= s.partitions)
        return false;
    if (s.block_size > kMaxBlockBytes)
        return false;
    for (uint32_t p = 0; p < s.partitions; ++p) {
        const PartitionState &ps = s.part[p];
        if (ps.filemarks > ps.objects || ps.objects > (UINT64_MAX >> 5))
            return false;
    }
    return s.position <= s.part[s.partition].objects;
}

namespace {

// The process's id, asked of the kernel once and again only in a forked
// child: every tape operation checks it, and getpid() is a system call.
pid_t cached_pid = 0;

void refresh_pid() { cached_pid = ::getpid(); }

pid_t current_pid() {
    static const bool registered = [] {
        refresh_pid();
        return ::pthread_atfork(nullptr, nullptr, refresh_pid) == 0;
    }();
    return registered ? cached_pid : ::getpid();
}

} // namespace

Drive::Lock::Lock(int fd) : fd_(fd) {
    while (::flock(fd_, LOCK_EX) < 0 && errno == EINTR) {
    }
}

Drive::Lock::~Lock() { ::flock(fd_, LOCK_UN); }

Drive::Lock Drive::lock() {
    // flock locks belong to the open file: a forked child shares its
    // parent's and would not be kept out by it, so it opens its own.
    if (current_pid() != pid_) {
        UniqueFd fd(::open((dir_ + "/state").c_str(), O_RDWR | O_CLOEXEC));
        if (fd)
            state_fd_ = std::move(fd);
        pid_ = current_pid();
    }
    return Lock(state_fd_.get());
}

std::unique_ptr<Drive> Drive::open(const std::string &dir, int n) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) < 0)
        return nullptr; // errno from stat: ENOENT for a missing directory
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return nullptr;
    }
    std::unique_ptr<Drive> d(new Drive());
    d->dir_ = drive_directory(dir, n);
    d->number_ = n;
    d->state_fd_ = UniqueFd(::open((d->dir_ + "/state").c_str(), O_RDWR | O_CLOEXEC));
    d->pid_ = current_pid();
    if (!d->state_fd_)
        return nullptr;
    if (::fstat(d->state_fd_.get(), &st) < 0)
        return nullptr;
    if (st.st_size != static_cast<off_t>(sizeof(DriveState))) {
        errno = EIO;
        return nullptr;
    }
    void *m = ::mmap(nullptr, sizeof(DriveState), PROT_READ | PROT_WRITE, MAP_SHARED,
                     d->state_fd_.get(), 0);
    if (m == MAP_FAILED)
        return nullptr;
    d->state_ = static_cast<DriveState *>(m);
    {
        Lock guard = d->lock();
        if (!state_is_sane(*d->state_) || d->open_partition_files() != 0) {
            errno = EIO;
            return nullptr;
        }
    }
    return d;
}

Drive::~Drive() {
    if (state_)
        ::munmap(state_, sizeof(DriveState));
}

int Drive::check() {
    if (!state_is_sane(*state_))
        return EIO;
    if (open_partition_ != state_->partition)
        return open_partition_files();
    return 0;
}

int Drive::select_partition() { return open_partition_files(); }

int Drive::open_partition_files() {
    uint32_t p = state_->partition;
    auto open_one = [&](const char *suffix, UniqueFd &fd) {
        fd = UniqueFd(::open(partition_file(dir_, p, suffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        return fd ? 0 : errno;
    };
    if (int e = open_one("idx", idx_); e != 0)
        return e;
    if (int e = open_one("dat", dat_); e != 0)
        return e;
    if (int e = open_one("fm", fm_); e != 0)
        return e;
    // The counts of the state record must be backed by the files.
    const PartitionState &ps = state_->part[p];
    struct stat si {}, sd {}, sf {};
    if (::fstat(idx_.get(), &si) < 0 || ::fstat(dat_.get(), &sd) < 0 || ::fstat(fm_.get(), &sf) < 0)
        return errno;
    if (static_cast<uint64_t>(si.st_size) < ps.objects * sizeof(IndexRecord) ||
        static_cast<uint64_t>(sd.st_size) < ps.data_end ||
        static_cast<uint64_t>(sf.st_size) < ps.filemarks * sizeof(uint64_t))
        return EIO;
    open_partition_ = p;
    return 0;
}

namespace {

// An index record as an object, or EIO when it cannot be one.
int decode(const IndexRecord &rec, const PartitionState &ps, Object &out) {
    if (rec.kind == static_cast<uint32_t>(ObjectKind::FileMark)) {
        out = {ObjectKind::FileMark, 0, rec.data_offset};
        return rec.length == 0 ? 0 : EIO;
    }
    if (rec.kind != static_cast<uint32_t>(ObjectKind::Block) || rec.length == 0 ||
        rec.length > kMaxBlockBytes || rec.data_offset > ps.data_end ||
        ps.data_end - rec.data_offset < rec.length)
        return EIO;
    out = {ObjectKind::Block, rec.length, rec.data_offset};
    return 0;
}

} // namespace

int Drive::object_at(uint64_t pos, Object &out) {
    const PartitionState &ps = cur();
    if (pos >= ps.objects)
        return EIO;
    IndexRecord rec{};
    if (int e = full_pread(idx_.get(), &rec, sizeof rec, pos * sizeof rec); e != 0)
        return e;
    return decode(rec, ps, out);
}

int Drive::objects_at(uint64_t pos, size_t count, std::vector<Object> &out) {
    const PartitionState &ps = cur();
    out.clear();
    if (pos >= ps.objects)
        return 0;
    count = static_cast<size_t>(std::min<uint64_t>(count, ps.objects - pos));
    std::vector<IndexRecord> recs(count);
    if (int e = full_pread(idx_.get(), recs.data(), count * sizeof(IndexRecord), pos * sizeof(IndexRecord));
        e != 0)
        return e;
    out.resize(count);
    for (size_t i = 0; i < count; ++i)
        if (int e = decode(recs[i], ps, out[i]); e != 0)
            return e;
    return 0;
}

int Drive::read_data(const Object &obj, void *buf, size_t n) {
    n = std::min<size_t>(n, obj.length);
    if (n == 0)
        return 0;
    // Bytes never written read as zeros (sparse image), so a short file is
    // padded rather than refused.
    char *p = static_cast<char *>(buf);
    uint64_t off = obj.data_offset;
    while (n > 0) {
        ssize_t r = ::pread(dat_.get(), p, n, static_cast<off_t>(off));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (r == 0) {
            std::memset(p, 0, n);
            break;
        }
        p += r;
        n -= static_cast<size_t>(r);
        off += static_cast<uint64_t>(r);
    }
    return 0;
}

int Drive::bytes_before(uint64_t pos, uint64_t &bytes) {
    const PartitionState &ps = cur();
    if (pos >= ps.objects) {
        bytes = ps.data_end;
        return 0;
    }
    IndexRecord rec{};
    if (int e = full_pread(idx_.get(), &rec, sizeof rec, pos * sizeof rec); e != 0)
        return e;
    if (rec.data_offset > ps.data_end)
        return EIO;
    bytes = rec.data_offset;
    return 0;
}

int Drive::truncate_at(uint64_t pos) {
    PartitionState &ps = cur();
    if (pos >= ps.objects)
        return 0;
    uint64_t data_end = 0, fms = 0;
    if (int e = bytes_before(pos, data_end); e != 0)
        return e;
    if (int e = filemarks_before(pos, fms); e != 0)
        return e;
    // Shrink the counts first: a process killed half-way leaves a shorter,
    // consistent tape.
    ps.objects = pos;
    ps.filemarks = fms;
    ps.data_end = data_end;
    if (::ftruncate(idx_.get(), static_cast<off_t>(pos * sizeof(IndexRecord))) < 0 ||
        ::ftruncate(dat_.get(), static_cast<off_t>(data_end)) < 0 ||
        ::ftruncate(fm_.get(), static_cast<off_t>(fms * sizeof(uint64_t))) < 0)
        return errno;
    return 0;
}

int Drive::append_block(const void *data, uint32_t length) {
    PartitionState &ps = cur();
    if (int e = full_pwrite(dat_.get(), data, length, ps.data_end); e != 0)
        return e;
    IndexRecord rec{ps.data_end, length, static_cast<uint32_t>(ObjectKind::Block)};
    if (int e = full_pwrite(idx_.get(), &rec, sizeof rec, ps.objects * sizeof rec); e != 0)
        return e;
    ps.data_end += length;
    ps.objects += 1;
    return 0;
}

int Drive::append_filemarks(uint64_t count) {
    PartitionState &ps = cur();
    std::vector<IndexRecord> recs;
    std::vector<uint64_t> marks;
    while (count > 0) {
        uint64_t chunk = std::min<uint64_t>(count, 4096);
        recs.assign(chunk, IndexRecord{ps.data_end, 0, static_cast<uint32_t>(ObjectKind::FileMark)});
        marks.resize(chunk);
        for (uint64_t i = 0; i < chunk; ++i)
            marks[i] = ps.objects + i;
        if (int e = full_pwrite(fm_.get(), marks.data(), chunk * sizeof(uint64_t),
                                ps.filemarks * sizeof(uint64_t));
            e != 0)
            return e;
        if (int e = full_pwrite(idx_.get(), recs.data(), chunk * sizeof(IndexRecord),
                                ps.objects * sizeof(IndexRecord));
            e != 0)
            return e;
        ps.filemarks += chunk;
        ps.objects += chunk;
        count -= chunk;
    }
    return 0;
}

int Drive::format_partitions(const std::vector<uint64_t> &sizes) {
    if (sizes.empty() || sizes.size() > kMaxPartitions)
        return EINVAL;
    DriveState &s = *state_;
    const uint32_t old_count = s.partitions;
    s.partitions = static_cast<uint32_t>(sizes.size());
    for (uint32_t i = 0; i < std::max<uint32_t>(old_count, s.partitions); ++i) {
        s.part[i] = PartitionState{0, 0, 0, i < sizes.size() ? sizes[i] : 0};
        for (const char *suffix : {"idx", "dat", "fm"}) {
            std::string path = partition_file(dir_, i, suffix);
            if (i < s.partitions) {
                UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
                if (!fd)
                    return errno;
            } else {
                ::unlink(path.c_str());
            }
        }
    }
    s.partition = 0;
    s.position = 0;
    open_partition_ = UINT32_MAX;
    return open_partition_files();
}

int Drive::bulk_append_blocks(uint64_t count, uint32_t length) {
    if (length == 0 || length > kMaxBlockBytes)
        return EINVAL;
    PartitionState &ps = cur();
    std::vector<IndexRecord> recs;
    while (count > 0) {
        uint64_t chunk = std::min<uint64_t>(count, 65536);
        recs.resize(chunk);
        for (uint64_t i = 0; i < chunk; ++i)
            recs[i] = {ps.data_end + i * length, length, static_cast<uint32_t>(ObjectKind::Block)};
        if (int e = full_pwrite(idx_.get(), recs.data(), chunk * sizeof(IndexRecord),
                                ps.objects * sizeof(IndexRecord));
            e != 0)
            return e;
        uint64_t end = ps.data_end + chunk * length;
        if (::ftruncate(dat_.get(), static_cast<off_t>(end)) < 0)
            return errno;
        ps.data_end = end;
        ps.objects += chunk;
        count -= chunk;
    }
    return 0;
}

int Drive::filemark_position(uint64_t index, uint64_t &pos) {
    const PartitionState &ps = cur();
    if (index >= ps.filemarks)
        return EIO;
    if (int e = full_pread(fm_.get(), &pos, sizeof pos, index * sizeof pos); e != 0)
        return e;
    return pos < ps.objects ? 0 : EIO;
}

int Drive::filemarks_before(uint64_t pos, uint64_t &count) {
    // Binary search over the file-mark index: the first mark at or after pos.
    uint64_t lo = 0, hi = cur().filemarks;
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo) / 2, at = 0;
        if (int e = filemark_position(mid, at); e != 0)
            return e;
        if (at < pos)
            lo = mid + 1;
        else
            hi = mid;
    }
    count = lo;
    return 0;
}

bool Drive::position_of(int64_t file, int64_t block, uint64_t &pos) {
    if (file < 0 || block < 0 || static_cast<uint64_t>(file) > cur().filemarks)
        return false;
    uint64_t start = 0;
    if (file > 0) {
        if (filemark_position(static_cast<uint64_t>(file) - 1, start) != 0)
            return false;
        start += 1;
    }
    pos = start + static_cast<uint64_t>(block);
    return true;
}

uint64_t Drive::end_point() {
    const Faults &f = state_->faults;
    uint64_t end = cur().capacity;
    if (f.end_at != 0)
        end = std::min(end, f.end_at);
    return end;
}

uint64_t Drive::early_warning_point() {
    const Faults &f = state_->faults;
    uint64_t end = end_point();
    uint64_t ew = end - std::min<uint64_t>(end / 32, 64ull << 20);
    if (f.early_warning_at != 0)
        ew = std::min(ew, f.early_warning_at);
    return std::min(ew, end);
}

} // namespace kro::vdrive
