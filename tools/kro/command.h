// What the kro program's subcommands share: the row that registers one,
// the report it returns, the failure it may end with, and the drive it
// opens.
#pragma once

#include <cstdio>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <kro.h>

namespace kro::cli {

// Fields keep the order they are written in, in the documents and in the
// text made from them.
using Json = nlohmann::ordered_json;

// Layout version of the JSON documents (kro.schema.json): raised when a
// field changes its meaning or goes away, kept when fields are added.
inline constexpr int kSchemaVersion = 1;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// What a subcommand found: the fields of its document and how they read
// as text. The text is made from the document, so the two never differ.
struct Report {
    Json body;
    std::function<void(const Json &body, std::FILE *out)> text;
};

// Runs a subcommand whose arguments have been parsed.
using Runner = std::function<Report()>;

// One subcommand: its name, its line in the help, and the function that
// adds its arguments and options to its parser and returns its runner.
struct SubcommandRow {
    const char *name;
    const char *summary;
    Runner (*define)(CLI::App &sub);
};

// Every subcommand, in the order the help lists them (subcommands.cpp).
std::span<const SubcommandRow> subcommands();

// The end of a subcommand that could not do its work: the library's code
// name ("KRO_EBUSY") or the program's ("usage"), and a sentence.
class Failure : public std::runtime_error {
  public:
    Failure(std::string code, const std::string &message)
        : std::runtime_error(message), code_(std::move(code)) {}
    const std::string &code() const { return code_; }

  private:
    std::string code_;
};

// The library's last outcome as a failure of `what` ("cannot read the
// TapeAlert flags").
[[noreturn]] void fail_with_library_error(const std::string &what);

// A drive opened by its device name for one subcommand, closed at its end.
// Opening asks the drive what it is and the tape driver for its status: a
// name the library does not accept, or a device that is not there, fails
// here; a drive that another holder has open is opened, and is busy.
class Drive {
  public:
    explicit Drive(const std::string &name, bool read_only = true);
    ~Drive();
    Drive(const Drive &) = delete;
    Drive &operator=(const Drive &) = delete;

    kro_descriptor get() const { return d_; }
    const std::string &name() const { return name_; }
    // The base name the library opened ("/dev/nst0" for "/dev/st0").
    std::string node() const;
    // What the tape driver said at the opening; its fields are unset when
    // the drive is busy.
    const kro_status_record &status() const { return status_; }
    bool busy() const { return busy_; }

  private:
    std::string name_;
    kro_descriptor d_;
    kro_status_record status_{};
    bool busy_ = false;
};

// Adds the positional DEV argument: a device name as the library accepts
// it.
void add_device_argument(CLI::App &sub, std::string &device);

// The runner of a subcommand whose only argument is DEV: it adds DEV and
// asks `report` about that drive.
Runner device_subcommand(CLI::App &sub, Report (*report)(const std::string &device));

// The statistics of a drive, collected once. Statistics the drive could
// not all give still serve, and so does the empty record of a busy drive;
// a drive that cannot be asked is a failure.
class Statistics {
  public:
    explicit Statistics(const Drive &drive);
    ~Statistics();
    Statistics(const Statistics &) = delete;
    Statistics &operator=(const Statistics &) = delete;

    // The text of statistic n, nullptr when absent.
    const char *text(int n) const;
    // Statistic n as a whole number; null when absent or not a number.
    Json number(int n) const;
    Json string(int n) const;
    // A 0/1 statistic as true/false; null when absent.
    Json flag(int n) const;
    // Whether every query of the collection was answered.
    bool complete() const { return complete_; }

  private:
    kro_stat_buf stats_;
    bool complete_ = true;
};

// Whether a tape is in the drive, as the tape driver or else the
// statistics tell; null when the drive did not answer enough to tell.
Json tape_loaded(const Drive &drive, const Statistics &stats);

// A density code and its name among the drive's device files:
// {"code": 96, "name": "LTO-9"}; both null for a null code.
Json density(const Drive &drive, const Json &code);

} // namespace kro::cli
