#include "progress/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <iterator>

namespace kro::progress {

namespace {

constexpr auto kInterval = std::chrono::seconds(1);

// Columns used when the terminal does not tell its width; the line never
// reaches the last column, where some terminals wrap at once.
constexpr std::size_t kDefaultColumns = 80;

// The progress line leaves errno as it found it: the library's messages may
// quote the error number of an earlier call.
class KeepErrno {
  public:
    KeepErrno() : saved_(errno) {}
    KeepErrno(const KeepErrno &) = delete;
    KeepErrno &operator=(const KeepErrno &) = delete;
    ~KeepErrno() { errno = saved_; }

  private:
    int saved_;
};

std::size_t terminal_columns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col;
    return kDefaultColumns;
}

} // namespace

std::string human_bytes(double bytes) {
    // clang-format off
    static constexpr const char *kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB"};
    // clang-format on
    std::size_t unit = 0;
    while (bytes >= 1000.0 && unit + 1 < std::size(kUnits)) {
        bytes /= 1000.0;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    else
        std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
    return text;
}

std::string describe(const char *label, const Figures &figures) {
    char text[160];
    if (figures.of_blocks > 0)
        std::snprintf(text, sizeof text, "%s: file %d, %" PRId64 " of %" PRId64 " blocks, ", label,
                      figures.file, figures.blocks, figures.of_blocks);
    else
        std::snprintf(text, sizeof text, "%s: file %d, %" PRId64 " block%s, ", label, figures.file,
                      figures.blocks, figures.blocks == 1 ? "" : "s");
    std::string line = text;
    line += human_bytes(static_cast<double>(figures.bytes));
    if (figures.bytes_per_second >= 0)
        line += ", " + human_bytes(figures.bytes_per_second) + "/s";
    return line;
}

bool ProgressLine::on_terminal() {
    KeepErrno keep;
    return ::isatty(STDERR_FILENO) == 1;
}

ProgressLine::ProgressLine(const char *label, bool enabled) : label_(label), enabled_(enabled) {
    if (!enabled_)
        return;
    KeepErrno keep;
    width_ = terminal_columns() - 1;
    // Standard error is replaced by a stream that erases the line before it
    // passes anything on, so every message (the program's, the library's
    // traces) starts on a clean line.
    static const cookie_io_functions_t kGuard = {nullptr, guard_write, nullptr, nullptr};
    guard_ = ::fopencookie(this, "w", kGuard);
    if (guard_ == nullptr) {
        enabled_ = false;
        return;
    }
    std::setvbuf(guard_, nullptr, _IONBF, 0);
    std::fflush(stderr);
    saved_stderr_ = stderr;
    stderr = guard_;
}

ProgressLine::~ProgressLine() {
    if (!enabled_)
        return;
    KeepErrno keep;
    erase();
    stderr = saved_stderr_;
    std::fclose(guard_);
}

void ProgressLine::update(Figures figures) {
    if (!enabled_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_once_ && now - last_draw_ < kInterval)
        return;
    if (drawn_once_) {
        const std::chrono::duration<double> elapsed = now - last_draw_;
        figures.bytes_per_second =
            static_cast<double>(figures.bytes - bytes_at_last_draw_) / elapsed.count();
    }
    std::string line = describe(label_, figures);
    if (line.size() > width_)
        line.resize(width_);
    // Drawn over the previous line; blanks cover what a longer one left.
    std::string text = "\r" + line;
    if (line.size() < shown_)
        text.append(shown_ - line.size(), ' ');
    write_out(text.data(), text.size());
    shown_ = std::max(line.size(), shown_);
    drawn_once_ = true;
    last_draw_ = now;
    bytes_at_last_draw_ = figures.bytes;
}

void ProgressLine::erase() {
    if (shown_ == 0)
        return;
    std::string blank = "\r";
    blank.append(shown_, ' ');
    blank += '\r';
    shown_ = 0;
    write_out(blank.data(), blank.size());
}

ssize_t ProgressLine::guard_write(void *self, const char *data, size_t size) {
    auto *line = static_cast<ProgressLine *>(self);
    line->erase();
    line->write_out(data, size);
    return static_cast<ssize_t>(size);
}

void ProgressLine::write_out(const char *data, std::size_t size) {
    KeepErrno keep;
    while (size > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace kro::progress
