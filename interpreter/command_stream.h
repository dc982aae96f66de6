// The output or input of a command: a named file, or one of the standard
// streams when no file is named. A file is closed when the command ends.
#pragma once

#include <cstdio>

class CommandStream {
  public:
    // How a command says that its file cannot be opened: the system's reason
    // after `prefix`, then `name_line` with the file name.
    struct OpenFailure {
        const char *prefix;
        const char *name_line;
    };

    explicit CommandStream(FILE *standard) : f_(standard) {}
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
        owned_ = true;
        return true;
    }

    void close() {
        if (owned_)
            std::fclose(f_);
        owned_ = false;
    }

    FILE *get() const { return f_; }

  private:
    FILE *f_;
    bool owned_ = false;
};

// The failure messages of the commands that dump to or restore from a file.
inline constexpr CommandStream::OpenFailure kCouldNotOpenFile = {"could not open file\n",
                                                                 "   filename = %s\n"};
