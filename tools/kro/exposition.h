// The Prometheus text exposition format: metric families and their
// samples as a document, the text a Prometheus server or the node
// exporter's textfile collector reads, and the atomic replacement of a
// textfile.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"

namespace kro::cli {

// One metric family: its name, its type ("gauge" or "counter") and the
// sentence of its HELP line.
struct FamilyRow {
    const char *name;
    const char *type;
    const char *help;
};

// The samples of one exposition, kept by family so that each family's
// samples stand together, in the order of the rows.
class Exposition {
  public:
    explicit Exposition(std::span<const FamilyRow> rows);

    // A sample of rows[family]: labels is an object of strings, in the
    // order they are written; a label with a null or empty value is left
    // out, as the format takes an empty value for no label, and the others
    // are made valid UTF-8 (device names come from the command line).
    // value is a number.
    void add(std::size_t family, const Json &labels, const Json &value);

    // [{"name", "type", "help", "samples": [{"labels": {}, "value": n}]}],
    // the families without samples left out.
    Json document() const;

  private:
    std::span<const FamilyRow> rows_;
    std::vector<Json> samples_;
};

// The document's families as exposition text.
std::string exposition_text(const Json &families);

// A label value between its double quotes: backslash, double quote and
// line feed escaped.
std::string escaped_label_value(std::string_view value);

// Text as it came from a drive, made valid UTF-8 for the exposition and
// the JSON document: a byte that does not belong to a UTF-8 sequence
// becomes U+FFFD.
std::string valid_utf8(std::string_view text);

// Replaces dir/name with content in one step, so that a reader sees the
// old file or the new one, never a part: a temporary file in dir (readable
// by every user: the reader is often another one), written and flushed to
// the disk, renamed over dir/name, and the rename flushed too.
void replace_file_atomically(const std::string &dir, const std::string &name,
                             std::string_view content);

} // namespace kro::cli
