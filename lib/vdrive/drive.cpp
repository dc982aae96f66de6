#include "vdrive/drive.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <utility>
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

thread_local std::string host_problem;
std::atomic<std::chrono::milliseconds> lock_wait{std::chrono::milliseconds(3000)};

} // namespace

void note_host_problem(std::string text) { host_problem = std::move(text); }

std::string take_host_problem() {
    std::string text = std::move(host_problem);
    host_problem.clear();
    return text;
}

void clear_host_problem() { host_problem.clear(); }

void set_lock_wait(std::chrono::milliseconds wait) { lock_wait = wait; }

namespace {

std::atomic<void (*)()> kill_point_hook{nullptr};

void kill_point() {
    if (void (*hook)() = kill_point_hook.load(std::memory_order_relaxed))
        hook();
}

} // namespace

void set_kill_point_hook(void (*hook)()) { kill_point_hook = hook; }

std::string Drive::name() const {
    return "virtual drive " + std::to_string(number_) + " (" + dir_ + ")";
}

int Drive::host_failure(int err, const std::string &what) const {
    note_host_problem(name() + ": " + what + ": " + std::strerror(err));
    return err;
}

UniqueFd open_node_file(const Drive &drive, const char *file, int flags) {
    const std::string path = drive.directory() + "/" + file;
    const int cloexec = flags & O_CLOEXEC;
    const int access = flags & O_ACCMODE;
    UniqueFd fd(::open(path.c_str(), access | cloexec));
    if (!fd && errno == EROFS)
        fd = UniqueFd(::open(path.c_str(), O_RDONLY | cloexec));
    if (fd)
        return fd;
    const int e = errno;
    if (e == ENOENT)
        note_host_problem(drive.name() + " has lost its node file " + path);
    else if (e == EACCES)
        note_host_problem(drive.name() + ": the mode of its node file " + path +
                          " does not let this user open the node for " +
                          (access == O_RDONLY ? "reading" : "writing"));
    else
        note_host_problem(drive.name() + ": cannot open its node file " + path + ": " +
                          std::strerror(e));
    errno = e;
    return fd;
}

namespace {

// A text field holds its NUL within the field. Fields are written
// zero-padded, so the last byte answers at once (every tape operation
// checks the record).
bool terminated(const char *s, size_t n) {
    return s[n - 1] == '\0' || std::memchr(s, '\0', n) != nullptr;
}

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

// The index file is mapped a window at a time and grown a step at a time.
constexpr uint64_t kIndexWindow = 4u << 20;
constexpr uint64_t kIndexGrowth = 1u << 20;
static_assert(kIndexWindow % sizeof(IndexRecord) == 0 && kIndexGrowth % sizeof(IndexRecord) == 0);

// The kernel's boot id, read once per process; empty when it cannot be read.
const std::string &boot_id() {
    static const std::string id = [] {
        std::string text;
        UniqueFd fd(::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC));
        char buf[64];
        ssize_t n = fd ? ::read(fd.get(), buf, sizeof buf) : -1;
        if (n > 0)
            text.assign(buf, static_cast<size_t>(n));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
            text.pop_back();
        return text.substr(0, sizeof(SharedLock::boot_id) - 1);
    }();
    return id;
}

// Fields of /proc/PID/stat: the state (field 3, 0 when it cannot be read)
// and the start time (field 22, clock ticks after boot, 0 when it cannot be
// read). With the process id the start time names one process of this
// boot: ids are used again, start times are not.
struct ProcessStat {
    char state = 0;
    uint64_t start = 0;
};

ProcessStat process_stat(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    char buf[1024];
    const ssize_t n = fd ? ::read(fd.get(), buf, sizeof buf - 1) : -1;
    ProcessStat stat;
    if (n <= 0)
        return stat;
    buf[n] = '\0';
    // The command name in parentheses may hold blanks; the fields after it
    // are the state (field 3) onward.
    const char *p = std::strrchr(buf, ')');
    if (p != nullptr && p[1] == ' ')
        stat.state = p[2];
    for (int field = 2; p != nullptr && field < 22; ++field)
        p = std::strchr(p + 1, ' ');
    stat.start = p != nullptr ? std::strtoull(p + 1, nullptr, 10) : 0;
    return stat;
}

uint64_t start_time(pid_t pid) { return process_stat(pid).start; }

// This process, asked once by each thread and again in a forked child (whose
// one thread is the forking one).
struct Identity {
    pid_t pid;
    uint64_t start;
};
thread_local volatile sig_atomic_t identity_stale = 1;
thread_local Identity identity_cache{};

void mark_identity_stale() { identity_stale = 1; }

const Identity &self() {
    static const bool registered = ::pthread_atfork(nullptr, nullptr, mark_identity_stale) == 0;
    (void)registered;
    if (identity_stale) {
        identity_cache.pid = ::getpid();
        identity_cache.start = start_time(identity_cache.pid);
        identity_stale = 0;
    }
    return identity_cache;
}

// Whether the recorded holder may still be running. A holder that cannot
// be told (none recorded, another user's /proc hidden) counts as alive:
// taking over a lock from a live process would let two operations run at
// once.
bool holder_alive(pid_t pid, uint64_t start) {
    if (pid <= 0)
        return true;
    if (::kill(pid, 0) < 0 && errno == ESRCH)
        return false;
    const uint64_t now = start_time(pid);
    return now == 0 || start == 0 || now == start;
}

// Whether the recorded holder is stopped (by a signal or a tracer) in the
// middle of an operation: it releases nothing until it is continued, so
// waiting for it would only delay the busy answer a tape driver gives at
// once.
bool holder_stopped(pid_t pid, uint64_t start) {
    if (pid <= 0)
        return false;
    const ProcessStat now = process_stat(pid);
    return (now.state == 'T' || now.state == 't') && (start == 0 || now.start == start);
}

uint64_t lock_magic_word() {
    uint64_t word;
    std::memcpy(&word, kLockMagic, sizeof word);
    return word;
}

// The magic is the record's flag of being set up: other processes read it
// (acquire) before anything else, and it is stored (release) after the rest.
bool lock_magic_is_set(const SharedLock &l) {
    return std::atomic_ref<uint64_t>(const_cast<uint64_t &>(l.magic)).load(std::memory_order_acquire) ==
           lock_magic_word();
}

bool shared_lock_is_current(const SharedLock &l, const struct stat &file) {
    return lock_magic_is_set(l) && l.size == sizeof(SharedLock) &&
           std::strncmp(l.boot_id, boot_id().c_str(), sizeof l.boot_id) == 0 &&
           l.file_device == static_cast<uint64_t>(file.st_dev) &&
           l.file_inode == static_cast<uint64_t>(file.st_ino);
}

// Makes the mutex a robust, process-shared, error-checking one (a second
// take by its holder is refused instead of hanging).
int init_mutex(pthread_mutex_t &mutex) {
    pthread_mutexattr_t attr;
    if (int e = ::pthread_mutexattr_init(&attr); e != 0)
        return e;
    int e = ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    if (e == 0)
        e = ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (e == 0)
        e = ::pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    if (e == 0)
        e = ::pthread_mutex_init(&mutex, &attr);
    ::pthread_mutexattr_destroy(&attr);
    return e;
}

// Sets up the lock record of the lock file `file` (none for a private
// lock). The magic is written last.
int init_shared_lock(SharedLock &l, const struct stat *file) {
    std::memset(&l, 0, sizeof l);
    if (int e = init_mutex(l.mutex); e != 0)
        return e;
    l.size = sizeof l;
    l.index_generation = 1;
    if (file != nullptr) {
        l.file_device = static_cast<uint64_t>(file->st_dev);
        l.file_inode = static_cast<uint64_t>(file->st_ino);
    }
    std::memcpy(l.boot_id, boot_id().data(), boot_id().size());
    std::atomic_ref<uint64_t>(l.magic).store(lock_magic_word(), std::memory_order_release);
    return 0;
}

// The process holding an flock on the file `file`, from the kernel's table
// of locks; 0 when it cannot be told (another process's lock hidden in
// another pid namespace, no /proc).
pid_t flock_holder(const struct stat &file) {
    std::FILE *locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr)
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; the lines of
    // waiters have "->" among their words.
    char line[256];
    pid_t holder = 0;
    while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
        std::vector<const char *> words;
        char *save = nullptr;
        for (char *w = ::strtok_r(line, " \t\n", &save); w != nullptr;
             w = ::strtok_r(nullptr, " \t\n", &save))
            words.push_back(w);
        if (words.size() < 6 || std::strcmp(words[1], "FLOCK") != 0)
            continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        int pid = 0;
        if (std::sscanf(words[4], "%d", &pid) == 1 &&
            std::sscanf(words[5], "%x:%x:%llu", &major, &minor, &inode) == 3 &&
            major == ::major(file.st_dev) && minor == ::minor(file.st_dev) &&
            inode == static_cast<unsigned long long>(file.st_ino))
            holder = pid > 0 ? pid : 0;
    }
    std::fclose(locks);
    return holder;
}

} // namespace

int Drive::flock_within_wait() {
    const auto deadline = std::chrono::steady_clock::now() + lock_wait.load();
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (::flock(state_fd_.get(), LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return errno;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return EBUSY;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
}

pid_t Drive::setup_holder() const {
    struct stat st {};
    return ::fstat(state_fd_.get(), &st) == 0 ? flock_holder(st) : 0;
}

namespace {

// The clock of the lock wait's deadline. ThreadSanitizer follows the mutex
// only through the real-time wait, so its builds use that one.
#if defined(__SANITIZE_THREAD__)
constexpr clockid_t kWaitClock = CLOCK_REALTIME;
int lock_until(pthread_mutex_t &mutex, const timespec &deadline) {
    return ::pthread_mutex_timedlock(&mutex, &deadline);
}
#else
constexpr clockid_t kWaitClock = CLOCK_MONOTONIC;
int lock_until(pthread_mutex_t &mutex, const timespec &deadline) {
    return ::pthread_mutex_clocklock(&mutex, CLOCK_MONOTONIC, &deadline);
}
#endif

// Waits for the mutex until the lock wait has passed.
int lock_within_wait(pthread_mutex_t &mutex) {
    timespec deadline{};
    ::clock_gettime(kWaitClock, &deadline);
    const auto wait =
        std::chrono::duration_cast<std::chrono::nanoseconds>(lock_wait.load()).count();
    deadline.tv_sec += static_cast<time_t>(wait / 1'000'000'000);
    deadline.tv_nsec += static_cast<long>(wait % 1'000'000'000);
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    return lock_until(mutex, deadline);
}

} // namespace

Drive::Lock::Lock(Drive &drive) : drive_(drive) {
    SharedLock *const shared_ = drive.shared_;
    for (int attempt = 0;; ++attempt) {
        // Nobody else holding it is the common case: no clock is read.
        int e = ::pthread_mutex_trylock(&shared_->mutex);
        const bool stopped =
            e == EBUSY && holder_stopped(shared_->holder_pid, shared_->holder_start);
        if (stopped)
            e = ETIMEDOUT;
        else if (e == EBUSY)
            e = lock_within_wait(shared_->mutex);
        if (e == ETIMEDOUT) {
            // A holder stopped inside its unlock, after freeing the lock
            // word and before waking the waiters, leaves it free.
            e = ::pthread_mutex_trylock(&shared_->mutex);
            if (e == EBUSY)
                e = ETIMEDOUT;
        }
        if (e == EOWNERDEAD) {
            // Its holder died mid-operation; what it left is consistent.
            ::pthread_mutex_consistent(&shared_->mutex);
            e = 0;
        }
        if (e == 0) {
            owned_ = true;
            shared_->holder_pid = self().pid;
            shared_->holder_start = self().start;
            drive.begin_change();
            return;
        }
        if (e == EDEADLK)
            return; // this thread holds it already
        const pid_t holder = shared_->holder_pid;
        if (attempt == 0 && drive.take_over_lock(e != ETIMEDOUT, holder))
            continue;
        const std::string who =
            holder > 0 ? "process " + std::to_string(holder) : "another process";
        note_host_problem(drive.name() + " is busy: " + who +
                          (stopped ? " is stopped in the middle of an operation"
                                   : " has held its operation lock for more than " +
                                         std::to_string(lock_wait.load().count()) + " ms"));
        throw DriveBusy{holder};
    }
}

Drive::Lock::~Lock() {
    if (owned_) {
        // A cut that cannot be made now (memory or the host's file system
        // failing) stays owed and is made when a later operation ends; the
        // lock is released either way.
        try {
            drive_.complete_change();
        } catch (...) {
        }
        drive_.shared_->holder_pid = 0;
        ::pthread_mutex_unlock(&drive_.shared_->mutex);
    }
}

Drive::Lock Drive::lock() { return Lock(*this); }

bool Drive::take_over_lock(bool broken, pid_t holder_seen) {
    if (snapshot())
        return false;
    // A live holder keeps the lock: the drive is busy without a further wait.
    if (!broken && shared_->holder_pid == holder_seen &&
        holder_alive(holder_seen, shared_->holder_start))
        return false;
    if (flock_within_wait() != 0)
        return false;
    bool retry = true;
    if (shared_->holder_pid != holder_seen) {
        // Someone took it meanwhile: wait for them once more.
    } else if (broken || !holder_alive(holder_seen, shared_->holder_start)) {
        // Nobody will ever release it. Waiters of the old lock word time
        // out and find the drive busy once; the index generation moves on
        // so that every process asks the index files' sizes again, and the
        // data generation so that nobody trusts what it may have rewritten.
        const uint64_t generation = shared_->index_generation + 1;
        shared_->data_generation += 1;
        if (init_mutex(shared_->mutex) != 0)
            retry = false;
        shared_->holder_pid = 0;
        shared_->holder_start = 0;
        shared_->index_generation = generation;
    } else {
        retry = false;
    }
    ::flock(state_fd_.get(), LOCK_UN);
    return retry;
}

std::unique_ptr<Drive> Drive::open(const std::string &dir, int n) {
    struct stat st {};
    if (const int e = ::stat(dir.c_str(), &st) < 0 ? errno
                      : S_ISDIR(st.st_mode)        ? 0
                                                   : ENOTDIR;
        e != 0) {
        note_host_problem("KRO_VDRIVE names " + dir +
                          " as the directory of the virtual drives: " + std::strerror(e));
        errno = e;
        return nullptr;
    }
    std::unique_ptr<Drive> d(new Drive());
    d->dir_ = drive_directory(dir, n);
    d->number_ = n;
    const std::string state_path = d->dir_ + "/state";
    d->state_fd_ = UniqueFd(::open(state_path.c_str(), O_RDWR | O_CLOEXEC));
    if (!d->state_fd_ && (errno == EROFS || errno == EACCES)) {
        const int why = errno;
        d->state_fd_ = UniqueFd(::open(state_path.c_str(), O_RDONLY | O_CLOEXEC));
        if (d->state_fd_)
            d->snapshot_reason_ = why;
    }
    if (!d->state_fd_) {
        const int e = errno;
        // A drive that is not there is no failure of the host: the kernel
        // says no more than ENOENT either.
        if (e != ENOENT)
            d->host_failure(e, "cannot open its state record " + state_path);
        errno = e;
        return nullptr;
    }
    if (::fstat(d->state_fd_.get(), &st) < 0) {
        errno = d->host_failure(errno, "cannot look at its state record " + state_path);
        return nullptr;
    }
    if (st.st_size != static_cast<off_t>(sizeof(DriveState))) {
        note_host_problem(d->name() + ": its state record " + state_path + " is corrupt");
        errno = EIO;
        return nullptr;
    }
    // A snapshot's state is a private copy of the record.
    void *m = ::mmap(nullptr, sizeof(DriveState), PROT_READ | PROT_WRITE,
                     d->snapshot() ? MAP_PRIVATE : MAP_SHARED, d->state_fd_.get(), 0);
    if (m == MAP_FAILED) {
        errno = d->host_failure(errno, "cannot map its state record " + state_path);
        return nullptr;
    }
    d->state_ = static_cast<DriveState *>(m);
    int e = 0;
    if (d->snapshot()) {
        d->state_->write_protected = 1;
        e = d->open_private_lock();
    } else {
        e = d->open_shared_lock();
    }
    if (e != 0) {
        errno = e;
        return nullptr;
    }
    {
        Lock guard = d->lock();
        if (!state_is_sane(*d->state_)) {
            note_host_problem(d->name() + ": its state record " + state_path + " is corrupt");
            errno = EIO;
            return nullptr;
        }
        if (int pe = d->open_partition_files(); pe != 0) {
            errno = pe;
            return nullptr;
        }
    }
    return d;
}

int Drive::open_shared_lock() {
    const std::string path = dir_ + "/state.lock";
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd)
        return host_failure(errno, "cannot open its lock record " + path);
    struct stat st {};
    if (::fstat(fd.get(), &st) < 0)
        return host_failure(errno, "cannot look at its lock record " + path);
    if (st.st_size == static_cast<off_t>(sizeof(SharedLock))) {
        // A record left sparse (by an earlier version) gets its blocks now.
        if (::fallocate(fd.get(), 0, 0, sizeof(SharedLock)) < 0 && errno != EOPNOTSUPP)
            return host_failure(errno, "cannot set up its lock record " + path);
        if (int e = map_shared_lock(fd.get(), path); e != 0)
            return e;
        // The common case: the record was set up in this boot, and its
        // magic, written last, says so. Nothing is waited for.
        if (shared_lock_is_current(*shared_, st))
            return 0;
    }
    // Setting the record up is kept apart from other opens by an flock on
    // the state file. Its holder may be stopped: the wait is bounded, and
    // the drive is busy when it runs out.
    if (int e = flock_within_wait(); e == EBUSY) {
        const pid_t holder = setup_holder();
        note_host_problem(name() + " is busy: " +
                          (holder > 0 ? "process " + std::to_string(holder) : "another process") +
                          " has been setting up its lock record for more than " +
                          std::to_string(lock_wait.load().count()) + " ms");
        throw DriveBusy{holder};
    } else if (e != 0) {
        return host_failure(e, "cannot lock its state record");
    }
    const int e = set_up_shared_lock(fd.get(), path);
    ::flock(state_fd_.get(), LOCK_UN);
    return e;
}

int Drive::map_shared_lock(int fd, const std::string &path) {
    if (shared_ != nullptr)
        return 0;
    void *m = ::mmap(nullptr, sizeof(SharedLock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED)
        return host_failure(errno, "cannot map its lock record " + path);
    shared_ = static_cast<SharedLock *>(m);
    return 0;
}

int Drive::set_up_shared_lock(int fd, const std::string &path) {
    struct stat st {};
    if (::fstat(fd, &st) < 0)
        return host_failure(errno, "cannot look at its lock record " + path);
    const bool sized = st.st_size == static_cast<off_t>(sizeof(SharedLock));
    if (!sized) {
        // The record's bytes are written, not just promised by a larger
        // file size: a page of the mapping that the disk has no room for
        // would fault (SIGBUS) when written, here an error.
        const SharedLock fresh{};
        if (int e = full_pwrite(fd, &fresh, sizeof fresh, 0); e != 0)
            return host_failure(e, "cannot set up its lock record " + path);
        if (::ftruncate(fd, sizeof(SharedLock)) < 0)
            return host_failure(errno, "cannot set up its lock record " + path);
    }
    if (int e = map_shared_lock(fd, path); e != 0)
        return e;
    // Another open may have set it up while this one waited.
    if (sized && shared_lock_is_current(*shared_, st))
        return 0;
    // A change left incomplete in the record of another boot (or of the
    // directory this one was copied from) is undone before the record goes.
    if (sized && lock_magic_is_set(*shared_) &&
        shared_->size == sizeof(SharedLock) && shared_->changing != 0)
        roll_back();
    return init_shared_lock(*shared_, &st);
}

int Drive::open_private_lock() {
    void *m = ::mmap(nullptr, sizeof(SharedLock), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return host_failure(errno, "cannot make its lock");
    shared_ = static_cast<SharedLock *>(m);
    return init_shared_lock(*shared_, nullptr);
}

Drive::~Drive() {
    unmap_index();
    if (shared_)
        ::munmap(shared_, sizeof(SharedLock));
    if (state_)
        ::munmap(state_, sizeof(DriveState));
}

int Drive::check() {
    if (!state_is_sane(*state_)) {
        note_host_problem(name() + ": its state record is corrupt");
        return EIO;
    }
    if (open_partition_ != state_->partition)
        return open_partition_files();
    return 0;
}

int Drive::select_partition() { return open_partition_files(); }

void Drive::unmap_index() {
    if (window_ != nullptr)
        ::munmap(window_, kIndexWindow);
    window_ = nullptr;
    index_bytes_ = 0;
}

IndexRecord *Drive::index_record(uint64_t k) {
    const uint64_t offset = k * sizeof(IndexRecord);
    const uint64_t start = offset - offset % kIndexWindow;
    if (window_ == nullptr || start != window_start_) {
        if (window_ != nullptr)
            ::munmap(window_, kIndexWindow);
        window_ = nullptr;
        void *m =
            ::mmap(nullptr, kIndexWindow, PROT_READ | PROT_WRITE,
                   snapshot() ? MAP_PRIVATE : MAP_SHARED, idx_.get(), static_cast<off_t>(start));
        if (m == MAP_FAILED) {
            errno = host_failure(errno, "cannot map its index file");
            return nullptr;
        }
        window_ = static_cast<char *>(m);
        window_start_ = start;
    }
    return reinterpret_cast<IndexRecord *>(window_ + (offset - start));
}

int Drive::store_index(uint64_t k, const IndexRecord &rec) {
    if (index_generation_ != shared_->index_generation) {
        index_generation_ = shared_->index_generation;
        index_bytes_ = 0;
    }
    const uint64_t need = (k + 1) * sizeof(IndexRecord);
    if (need > index_bytes_) {
        struct stat st {};
        if (::fstat(idx_.get(), &st) < 0)
            return host_failure(errno, "cannot look at its index file");
        index_bytes_ = static_cast<uint64_t>(st.st_size);
    }
    if (need > index_bytes_) {
        // Blocks are allocated, not just promised, so that a full disk is an
        // error here rather than a fault when the mapping is written.
        const uint64_t grown = (need + kIndexGrowth - 1) / kIndexGrowth * kIndexGrowth;
        const auto from = static_cast<off_t>(index_bytes_),
                   length = static_cast<off_t>(grown - index_bytes_);
        int e = ::fallocate(idx_.get(), 0, from, length) == 0 ? 0 : errno;
        if (e == EOPNOTSUPP)
            e = ::posix_fallocate(idx_.get(), from, length); // writes zeros where it must
        if (e != 0)
            return host_failure(e, "cannot grow its index file");
        index_bytes_ = grown;
    }
    if (int e = keep_old_bytes(state_->partition, ImageFile::Index, k * sizeof(IndexRecord),
                               sizeof(IndexRecord));
        e != 0)
        return e;
    IndexRecord *slot = index_record(k);
    if (slot == nullptr)
        return errno;
    *slot = rec;
    kill_point();
    return 0;
}

void Drive::index_shrunk(uint64_t bytes) {
    index_generation_ = ++shared_->index_generation;
    index_bytes_ = bytes;
}

int Drive::open_partition_files() {
    unmap_index();
    uint32_t p = state_->partition;
    // A snapshot only reads its image.
    const int flags = snapshot() ? O_RDONLY | O_CLOEXEC : O_RDWR | O_CREAT | O_CLOEXEC;
    auto open_one = [&](const char *suffix, UniqueFd &fd) {
        const std::string path = partition_file(dir_, p, suffix);
        fd = UniqueFd(::open(path.c_str(), flags, 0644));
        return fd ? 0 : host_failure(errno, "cannot open its image file " + path);
    };
    if (int e = open_one("idx", idx_); e != 0)
        return e;
    if (int e = open_one("dat", dat_); e != 0)
        return e;
    if (int e = open_one("fm", fm_); e != 0)
        return e;
    // The counts of the state record must be backed by the files.
    const PartitionState &ps = state_->part[p];
    struct stat si {
    }, sd{}, sf{};
    if (::fstat(idx_.get(), &si) < 0 || ::fstat(dat_.get(), &sd) < 0 || ::fstat(fm_.get(), &sf) < 0)
        return host_failure(errno, "cannot look at its image files");
    if (static_cast<uint64_t>(si.st_size) < ps.objects * sizeof(IndexRecord) ||
        static_cast<uint64_t>(sd.st_size) < ps.data_end ||
        static_cast<uint64_t>(sf.st_size) < ps.filemarks * sizeof(uint64_t)) {
        note_host_problem(name() + ": the image of partition " + std::to_string(p) +
                          " is shorter than its records say: corrupt");
        return EIO;
    }
    open_partition_ = p;
    return 0;
}

void Drive::begin_change() {
    if (snapshot())
        return;
    SharedLock &l = *shared_;
    if (std::atomic_ref<uint32_t>(l.changing).load(std::memory_order_acquire) != 0)
        roll_back();
    if (l.cuts_owed != 0)
        make_owed_cuts();
    std::memcpy(&l.before, state_, sizeof(DriveState));
    l.journal_bytes = 0;
    std::atomic_ref<uint32_t>(l.changing).store(1, std::memory_order_release);
    kill_point();
}

void Drive::complete_change() {
    if (snapshot())
        return;
    std::atomic_ref<uint32_t>(shared_->changing).store(0, std::memory_order_release);
    kill_point();
    if (shared_->cuts_owed != 0)
        make_owed_cuts();
}

void Drive::roll_back() {
    SharedLock &l = *shared_;
    // The old bytes go back last kept first, so that a stretch written over
    // twice ends with its oldest bytes.
    std::vector<std::pair<JournalEntry, uint64_t>> entries; // with where its bytes lie
    if (l.journal_bytes > 0 && !journal_)
        journal_ = UniqueFd(::open((dir_ + "/journal").c_str(), O_RDWR | O_CLOEXEC));
    for (uint64_t at = 0; journal_ && at + sizeof(JournalEntry) <= l.journal_bytes;) {
        JournalEntry e{};
        if (full_pread(journal_.get(), &e, sizeof e, at) != 0 || e.partition >= kMaxPartitions ||
            e.length > l.journal_bytes - at - sizeof e)
            break;
        entries.emplace_back(e, at + sizeof e);
        at += sizeof e + e.length;
    }
    std::vector<char> bytes;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const JournalEntry &e = it->first;
        UniqueFd scratch;
        const int fd = image_fd(e.partition, static_cast<ImageFile>(e.file), scratch);
        bytes.resize(e.length);
        if (fd < 0 || full_pread(journal_.get(), bytes.data(), e.length, it->second) != 0 ||
            full_pwrite(fd, bytes.data(), e.length, e.offset) != 0)
            host_failure(errno, "cannot put back what an interrupted change wrote over");
    }
    std::memcpy(state_, &l.before, sizeof(DriveState));
    // Files may have grown; whoever noted where data lies asks again.
    l.data_generation += 1;
    index_generation_ = ++l.index_generation;
    unmap_index();
    l.journal_bytes = 0;
    std::atomic_ref<uint32_t>(l.changing).store(0, std::memory_order_release);
    open_partition_ = UINT32_MAX;
    if (state_is_sane(*state_))
        open_partition_files();
}

void Drive::owe_cut(uint32_t p) {
    if (!snapshot() && p < kMaxPartitions)
        shared_->cuts_owed |= uint64_t{1} << p;
}

void Drive::make_owed_cuts() {
    SharedLock &l = *shared_;
    const DriveState &s = *state_;
    for (uint32_t p = 0; p < kMaxPartitions; ++p) {
        const uint64_t bit = uint64_t{1} << p;
        if ((l.cuts_owed & bit) == 0)
            continue;
        if (p == open_partition_)
            unmap_index();
        if (p < s.partitions && p < kMaxPartitions) {
            const PartitionState &ps = s.part[p];
            const std::pair<const char *, uint64_t> ends[] = {
                {"idx", ps.objects * sizeof(IndexRecord)},
                {"dat", ps.data_end},
                {"fm", ps.filemarks * sizeof(uint64_t)},
            };
            for (const auto &[suffix, end] : ends) {
                const std::string path = partition_file(dir_, p, suffix);
                UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
                if (!fd || ::ftruncate(fd.get(), static_cast<off_t>(end)) < 0)
                    host_failure(errno, "cannot cut its image file " + path);
            }
        } else {
            for (const char *suffix : {"idx", "dat", "fm"})
                ::unlink(partition_file(dir_, p, suffix).c_str());
        }
        index_generation_ = ++l.index_generation;
        index_bytes_ = 0;
        kill_point();
        l.cuts_owed &= ~bit;
    }
}

int Drive::image_fd(uint32_t p, ImageFile file, UniqueFd &scratch) {
    if (p == open_partition_) {
        switch (file) {
        case ImageFile::Index:
            return idx_.get();
        case ImageFile::Data:
            return dat_.get();
        case ImageFile::FileMarks:
            return fm_.get();
        }
    }
    const char *suffix = file == ImageFile::Index ? "idx" : file == ImageFile::Data ? "dat" : "fm";
    scratch = UniqueFd(::open(partition_file(dir_, p, suffix).c_str(), O_RDWR | O_CLOEXEC));
    return scratch.get();
}

int Drive::keep_old_bytes(uint32_t p, ImageFile file, uint64_t offset, uint64_t length) {
    SharedLock &l = *shared_;
    if (snapshot() || std::atomic_ref<uint32_t>(l.changing).load(std::memory_order_relaxed) == 0 ||
        p >= l.before.partitions || p >= kMaxPartitions)
        return 0;
    const PartitionState &was = l.before.part[p];
    const uint64_t extent = file == ImageFile::Index  ? was.objects * sizeof(IndexRecord)
                            : file == ImageFile::Data ? was.data_end
                                                      : was.filemarks * sizeof(uint64_t);
    if (offset >= extent)
        return 0; // nothing the state before the change holds
    length = std::min(length, extent - offset);
    UniqueFd scratch;
    const int fd = image_fd(p, file, scratch);
    std::vector<char> old(length);
    if (fd < 0)
        return host_failure(errno, "cannot open its image files");
    if (int e = full_pread(fd, old.data(), length, offset); e != 0)
        return host_failure(e, "cannot read its image file");
    if (!journal_) {
        const std::string path = dir_ + "/journal";
        journal_ = UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        if (!journal_)
            return host_failure(errno, "cannot open its journal " + path);
    }
    const JournalEntry entry{p, static_cast<uint32_t>(file), offset, length};
    if (int e = full_pwrite(journal_.get(), &entry, sizeof entry, l.journal_bytes); e != 0)
        return host_failure(e, "cannot write its journal");
    if (int e = full_pwrite(journal_.get(), old.data(), length, l.journal_bytes + sizeof entry);
        e != 0)
        return host_failure(e, "cannot write its journal");
    kill_point();
    l.journal_bytes += sizeof entry + length; // the entry counts once it is whole
    return 0;
}

int Drive::refuse_in_snapshot() const {
    return host_failure(snapshot_reason_, "its records cannot be written by this process");
}

namespace {

// An index record as an object, or EIO when it cannot be one.
int decode(IndexRecord rec, const PartitionState &ps, Object &out) {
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
    const IndexRecord *rec = index_record(pos);
    if (rec == nullptr)
        return errno;
    const int e = decode(*rec, ps, out);
    if (e != 0)
        note_corrupt_index(pos);
    return e;
}

void Drive::note_corrupt_index(uint64_t pos) const {
    note_host_problem(name() + ": the index of partition " + std::to_string(state_->partition) +
                      " is corrupt at object " + std::to_string(pos));
}

int Drive::objects_at(uint64_t pos, size_t count, std::vector<Object> &out) {
    const PartitionState &ps = cur();
    out.clear();
    if (pos >= ps.objects)
        return 0;
    count = static_cast<size_t>(std::min<uint64_t>(count, ps.objects - pos));
    out.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const IndexRecord *rec = index_record(pos + i);
        if (rec == nullptr)
            return errno;
        if (int e = decode(*rec, ps, out[i]); e != 0) {
            note_corrupt_index(pos + i);
            return e;
        }
    }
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
    const IndexRecord *rec = index_record(pos);
    if (rec == nullptr)
        return errno;
    const uint64_t offset = rec->data_offset;
    if (offset > ps.data_end)
        return EIO;
    bytes = offset;
    return 0;
}

uint32_t Drive::data_generation() const { return shared_->data_generation; }

int Drive::truncate_at(uint64_t pos) {
    PartitionState &ps = cur();
    if (pos >= ps.objects)
        return 0;
    shared_->data_generation += 1;
    uint64_t data_end = 0, fms = 0;
    if (int e = bytes_before(pos, data_end); e != 0)
        return e;
    if (int e = filemarks_before(pos, fms); e != 0)
        return e;
    // Only the counts change: the image files keep their bytes beyond the
    // new end, to be overwritten by what is written next, as a cartridge
    // keeps its old recording. Rewriting a used tape then costs no more
    // than writing a new one, and an image never outgrows its capacity.
    ps.objects = pos;
    ps.filemarks = fms;
    ps.data_end = data_end;
    return 0;
}

int Drive::release_after_end() {
    if (snapshot())
        return refuse_in_snapshot();
    const PartitionState &ps = cur();
    const uint64_t index_end = ps.objects * sizeof(IndexRecord);
    if (::ftruncate(idx_.get(), static_cast<off_t>(index_end)) < 0)
        return host_failure(errno, "cannot cut its index file");
    index_shrunk(index_end);
    if (::ftruncate(dat_.get(), static_cast<off_t>(ps.data_end)) < 0 ||
        ::ftruncate(fm_.get(), static_cast<off_t>(ps.filemarks * sizeof(uint64_t))) < 0)
        return host_failure(errno, "cannot cut its image files");
    return 0;
}

int Drive::erase_from(uint64_t pos) {
    if (int e = truncate_at(pos); e != 0)
        return e;
    if (snapshot())
        return refuse_in_snapshot();
    // The space goes back once the erase is complete: until then the bytes
    // beyond the new end are still those of the tape before it.
    owe_cut(state_->partition);
    return 0;
}

int Drive::append_block(const void *data, uint32_t length) {
    if (snapshot())
        return refuse_in_snapshot();
    PartitionState &ps = cur();
    if (int e = keep_old_bytes(state_->partition, ImageFile::Data, ps.data_end, length); e != 0)
        return e;
    if (int e = full_pwrite(dat_.get(), data, length, ps.data_end); e != 0)
        return host_failure(e, "cannot write its image file " +
                                   partition_file(dir_, state_->partition, "dat"));
    kill_point();
    if (int e = store_index(ps.objects,
                            {ps.data_end, length, static_cast<uint32_t>(ObjectKind::Block)});
        e != 0)
        return e;
    ps.data_end += length;
    ps.objects += 1;
    return 0;
}

int Drive::append_filemarks(uint64_t count) {
    if (snapshot())
        return refuse_in_snapshot();
    PartitionState &ps = cur();
    std::vector<IndexRecord> recs;
    std::vector<uint64_t> marks;
    while (count > 0) {
        uint64_t chunk = std::min<uint64_t>(count, 4096);
        recs.assign(chunk,
                    IndexRecord{ps.data_end, 0, static_cast<uint32_t>(ObjectKind::FileMark)});
        marks.resize(chunk);
        for (uint64_t i = 0; i < chunk; ++i)
            marks[i] = ps.objects + i;
        const uint32_t p = state_->partition;
        if (int e = keep_old_bytes(p, ImageFile::FileMarks, ps.filemarks * sizeof(uint64_t),
                                   chunk * sizeof(uint64_t));
            e != 0)
            return e;
        if (int e = full_pwrite(fm_.get(), marks.data(), chunk * sizeof(uint64_t),
                                ps.filemarks * sizeof(uint64_t));
            e != 0)
            return host_failure(e, "cannot write its file-mark index");
        kill_point();
        if (int e = keep_old_bytes(p, ImageFile::Index, ps.objects * sizeof(IndexRecord),
                                   chunk * sizeof(IndexRecord));
            e != 0)
            return e;
        if (int e = full_pwrite(idx_.get(), recs.data(), chunk * sizeof(IndexRecord),
                                ps.objects * sizeof(IndexRecord));
            e != 0)
            return host_failure(e, "cannot write its index file");
        kill_point();
        ps.filemarks += chunk;
        ps.objects += chunk;
        count -= chunk;
    }
    return 0;
}

int Drive::format_partitions(const std::vector<uint64_t> &sizes) {
    if (sizes.empty() || sizes.size() > kMaxPartitions)
        return EINVAL;
    if (snapshot())
        return refuse_in_snapshot();
    // The new partitions are empty in the record; the old recording stays
    // in the image files, beyond the new ends, until the format is complete
    // and the files are cut (those beyond the new partitions removed).
    DriveState &s = *state_;
    const uint32_t count = static_cast<uint32_t>(sizes.size());
    for (uint32_t i = 0; i < std::max(s.partitions, count); ++i) {
        s.part[i] = PartitionState{0, 0, 0, i < count ? sizes[i] : 0};
        owe_cut(i);
        kill_point();
    }
    s.partitions = count;
    shared_->data_generation += 1;
    s.partition = 0;
    s.position = 0;
    open_partition_ = UINT32_MAX;
    return open_partition_files();
}

int Drive::bulk_append_blocks(uint64_t count, uint32_t length) {
    if (length == 0 || length > kMaxBlockBytes)
        return EINVAL;
    // The new blocks read as zeros only if nothing old lies beyond the end.
    if (int e = release_after_end(); e != 0)
        return e;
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
            return host_failure(e, "cannot write its index file");
        uint64_t end = ps.data_end + chunk * length;
        if (::ftruncate(dat_.get(), static_cast<off_t>(end)) < 0)
            return host_failure(errno, "cannot grow its image file");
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
