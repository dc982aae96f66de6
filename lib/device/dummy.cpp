// The dummy backend: a descriptor from eventfd (a real number of this
// process, no device behind it) and answers made up on the spot.
#include "device/dummy.h"

#include <cerrno>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

#include <utility>

namespace kro::device {
namespace {

// Each file holds a real eventfd descriptor for the door's table; every call is recorded and
// answered by the owning Dummy, which must outlive the file.
class DummyFile final : public File {
  public:
    DummyFile(Dummy &owner, int fd) : owner_(owner), fd_(fd) {}
    ~DummyFile() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    DummyFile(const DummyFile &) = delete;
    DummyFile &operator=(const DummyFile &) = delete;

    ssize_t read(void *buf, size_t count) override {
        const long r = owner_.answer(Call::Read, static_cast<long>(count));
        // A successful read reports the count asked for and fills that many bytes with zeros, e.g.
        // 512 gives 512 zero bytes.
        if (r > 0)
            std::memset(buf, 0, count);
        return r;
    }
    ssize_t write(const void *, size_t count) override {
        return owner_.answer(Call::Write, static_cast<long>(count));
    }
    off_t lseek(off_t, int) override { return owner_.answer(Call::Lseek, 0); }
    int ioctl(unsigned long, void *) override {
        return static_cast<int>(owner_.answer(Call::Ioctl, 0));
    }
    int close() override {
        ::close(std::exchange(fd_, -1));
        return static_cast<int>(owner_.answer(Call::Close, 0));
    }

  private:
    Dummy &owner_;
    int fd_;
};

} // namespace

// Records the call, then returns result unchanged while fail_errno is 0, otherwise -1 with errno
// set to fail_errno.
long Dummy::answer(Call call, long result) {
    calls.push_back(call);
    if (fail_errno == 0)
        return result;
    errno = fail_errno;
    return -1;
}

int Dummy::open(const char *, int, std::unique_ptr<File> &file) {
    // A failed open is recorded but makes no descriptor.
    if (answer(Call::Open, 0) < 0)
        return -1;
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    if (fd < 0)
        return -1;
    try {
        file = std::make_unique<DummyFile>(*this, fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

int Dummy::stat(const char *, struct stat *st) {
    *st = {};
    return static_cast<int>(answer(Call::Stat, 0));
}

int Dummy::chmod(const char *, mode_t) { return static_cast<int>(answer(Call::Chmod, 0)); }

int Dummy::chown(const char *, uid_t, gid_t) { return static_cast<int>(answer(Call::Chown, 0)); }

} // namespace kro::device
