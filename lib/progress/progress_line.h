// The one-line progress display of the programs' long transfers (kro_copy,
// kro_test's test-block writes and verifies) on a terminal: the current
// file, the blocks and bytes moved and the rate, on one line of standard
// error that is redrawn in place.
//
// The line is drawn after the first transfer and then at most once a second.
// While it stands on the terminal, anything else written to standard error
// erases it first, so messages never run into it; it is erased for good when
// the display ends. A display that is not enabled (standard error is no
// terminal) writes nothing at all and leaves standard error as it was.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kro::progress {

// What the line shows.
struct Figures {
    int file = 0;                 // current file number
    std::int64_t blocks = 0;      // blocks moved so far
    std::int64_t of_blocks = 0;   // blocks to move in all; 0 when not known
    std::uint64_t bytes = 0;      // bytes moved so far
    double bytes_per_second = -1; // negative until a rate can be given
};

// The text of the line, for example
// "copying: file 2, 1200 blocks, 38.4 MB, 12.3 MB/s" or
// "writing test blocks: file 0, 40 of 100 blocks, 1.3 MB".
std::string describe(const char *label, const Figures &figures);

// A byte count in decimal units with one decimal ("512 B", "38.4 MB").
std::string human_bytes(double bytes);

class ProgressLine {
  public:
    // Shows `label`'s progress when `enabled`; the caller decides that
    // (standard error on a terminal, and for kro_test interactive input).
    ProgressLine(const char *label, bool enabled);
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;
    ~ProgressLine();

    // After each transfer: redraws the line when it is due. `figures.bytes_per_second`
    // is filled in here, from the bytes moved since the last drawing.
    void update(Figures figures);

    // Takes the line off the terminal until the next drawing.
    void erase();

    // True when standard error is a terminal.
    static bool on_terminal();

  private:
    static ssize_t guard_write(void *self, const char *data, size_t size);
    void write_out(const char *data, std::size_t size);

    const char *label_;
    bool enabled_;
    std::FILE *saved_stderr_ = nullptr;
    std::FILE *guard_ = nullptr;
    std::size_t shown_ = 0; // width of the line on the terminal; 0: not shown
    std::size_t width_ = 0; // columns the line may fill
    bool drawn_once_ = false;
    std::chrono::steady_clock::time_point last_draw_{};
    std::uint64_t bytes_at_last_draw_ = 0;
};

} // namespace kro::progress
