// The output or input of a command: a named file, or one of the standard
// streams when no file is named. A file is closed when the command ends.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "interp.h"

class CommandStream {
  public:
    // How a command says that its file cannot be opened: the system's reason
    // after `prefix`, then `name_line` with the file name.
    struct OpenFailure {
        const char *prefix;
        const char *name_line;
    };

    explicit CommandStream(FILE *standard)
        : f_(standard), name_(standard == stdout   ? "standard output"
                              : standard == stderr ? "standard error"
                                                   : "standard input") {}
    CommandStream(const CommandStream &) = delete;
    CommandStream &operator=(const CommandStream &) = delete;
    ~CommandStream() { close(); }

    // Opens the named file; false (with the messages written) on failure.
    bool open(const char *filename, const char *mode, const OpenFailure &failure) {
        FILE *f = std::fopen(filename, mode);
        if (f == nullptr) {
            std::perror(failure.prefix);
            std::fprintf(stderr, failure.name_line, filename);
            return false;
        }
        f_ = f;
        name_ = filename;
        owned_ = true;
        return true;
    }

    void close() {
        if (owned_)
            std::fclose(f_);
        owned_ = false;
    }

    // Whether anything written so far failed to reach the output; the
    // system's reason is kept from the first failure. Called right after
    // writing, while errno still tells it.
    bool write_failed() {
        if (error_ == 0 && std::ferror(f_))
            error_ = errno != 0 ? errno : EIO;
        return error_ != 0;
    }

    // Pushes everything out (and closes a file); false when the output is
    // not complete, with "`what` to NAME: REASON" written and the error
    // counted.
    bool finish(const char *what) {
        errno = 0;
        if (std::fflush(f_) != 0 || std::ferror(f_))
            write_failed();
        if (owned_) {
            owned_ = false;
            errno = 0;
            if (std::fclose(f_) != 0 && error_ == 0)
                error_ = errno != 0 ? errno : EIO;
        }
        if (error_ == 0)
            return true;
        std::fprintf(stderr, "%s to %s: %s\n", what, name_, std::strerror(error_));
        kro_t_count_error();
        return false;
    }

    FILE *get() const { return f_; }

  private:
    FILE *f_;
    const char *name_;
    bool owned_ = false;
    int error_ = 0;
};

// The failure messages of the commands that dump to or restore from a file.
inline constexpr CommandStream::OpenFailure kCouldNotOpenFile = {"could not open file\n",
                                                                 "   filename = %s\n"};
