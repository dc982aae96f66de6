// The Prometheus text exposition format and the atomic textfile.
#include "exposition.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kro::cli {

Exposition::Exposition(std::span<const FamilyRow> rows)
    : rows_(rows), samples_(rows.size(), Json::array()) {}

void Exposition::add(std::size_t family, const Json &labels, const Json &value) {
    Json kept = Json::object();
    for (const auto &[name, v] : labels.items())
        if (v.is_string() && !v.get<std::string>().empty())
            kept[name] = valid_utf8(v.get<std::string>());
    samples_.at(family).push_back({{"labels", kept}, {"value", value}});
}

Json Exposition::document() const {
    Json families = Json::array();
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (!samples_[i].empty())
            families.push_back({{"name", rows_[i].name},
                                {"type", rows_[i].type},
                                {"help", rows_[i].help},
                                {"samples", samples_[i]}});
    return families;
}

std::string escaped_label_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

namespace {

// HELP text escapes backslash and line feed only.
std::string escaped_help(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The length of the UTF-8 sequence at text[i], 0 when the bytes there are
// not one: a lead byte, the right number of continuation bytes, no
// overlong form, no surrogate, nothing above U+10FFFF.
std::size_t utf8_sequence(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80)
        return 1;
    std::size_t n;
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + n > text.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return n;
}

// A file descriptor owned by one object.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the error a close may bring (a write that
    // failed late on some file systems).
    int close() {
        const int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

  private:
    int fd_;
};

[[noreturn]] void fail_textfile(const std::string &what) {
    throw Failure("textfile", what + ": " + std::strerror(errno));
}

bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t n = utf8_sequence(text, i); n > 0) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string exposition_text(const Json &families) {
    std::string out;
    for (const Json &f : families) {
        const std::string name = f["name"].get<std::string>();
        out += "# HELP " + name + " " + escaped_help(f["help"].get<std::string>()) + "\n";
        out += "# TYPE " + name + " " + f["type"].get<std::string>() + "\n";
        for (const Json &s : f["samples"]) {
            out += name;
            const Json &labels = s["labels"];
            if (!labels.empty()) {
                char separator = '{';
                for (const auto &[label, value] : labels.items()) {
                    out += separator;
                    out += label + "=\"" + escaped_label_value(value.get<std::string>()) + "\"";
                    separator = ',';
                }
                out += '}';
            }
            // The JSON form of a number is the shortest that reads back as
            // the same value, which the format accepts as it is.
            out += " " + s["value"].dump() + "\n";
        }
    }
    return out;
}

void replace_file_atomically(const std::string &dir, const std::string &name,
                             std::string_view content) {
    const std::string target = dir + "/" + name;
    // The temporary name does not end in the target's suffix, so that a
    // reader that takes every "*.prom" of the directory passes it by.
    std::string temporary = dir + "/." + name + ".XXXXXX";
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0)
        fail_textfile("cannot make a temporary file in " + dir);
    const auto abandon = [&](const std::string &what) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        fail_textfile(what);
    };
    if (::fchmod(file.get(), 0644) < 0)
        abandon("cannot make " + temporary + " readable");
    if (!write_all(file.get(), content))
        abandon("cannot write " + temporary);
    if (::fsync(file.get()) < 0)
        abandon("cannot flush " + temporary + " to the disk");
    if (file.close() < 0)
        abandon("cannot write " + temporary);
    if (::rename(temporary.c_str(), target.c_str()) < 0)
        abandon("cannot rename " + temporary + " to " + target);
    Descriptor directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0 || ::fsync(directory.get()) < 0)
        fail_textfile("cannot flush the directory " + dir + " to the disk");
}

} // namespace kro::cli
