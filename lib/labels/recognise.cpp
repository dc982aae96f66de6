// Recognising the kind of header in the first block of a tape and finding
// the volume name in it. Every search stays within the bytes the read
// returned.
#include <string_view>

#include "entry/entry_checks.h"
#include "errors/debug_print.h"
#include "errors/error_data.h"
#include "kro/errors.h"
#include "kro/labels.h"
#include "labels/layouts.h"

namespace {

using namespace kro::labels;

struct Found {
    int type;
    const char *name;
    int length;
};

const char empty_name[] = "";

Found nameless(int type) { return {type, empty_name, 0}; }

bool starts_with(std::string_view data, std::size_t at, std::string_view magic) {
    return data.size() >= at + magic.size() && data.substr(at, magic.size()) == magic;
}

// The text from `at` up to the first `end` byte or the end of the data.
Found name_until(int type, std::string_view data, std::size_t at, char end) {
    if (at >= data.size())
        return nameless(type);
    const std::string_view rest = data.substr(at);
    const std::size_t stop = rest.find(end);
    const std::size_t length = stop == std::string_view::npos ? rest.size() : stop;
    return {type, rest.data(), static_cast<int>(length)};
}

Found recognise(std::string_view data) {
    if (data.size() < static_cast<std::size_t>(ansi::kLength))
        return nameless(KRO_UNKNOWN_HEADER);
    if (starts_with(data, 0, cpio::kRecognisedMagic))
        return name_until(KRO_CPIO_HEADER, data, cpio::kNameAt, '\0');
    if (starts_with(data, 0, ansi::kMagic)) {
        std::string_view field = data.substr(ansi::kNameAt, ansi::kNameLength);
        while (!field.empty() && field.back() == ' ')
            field.remove_suffix(1);
        return {KRO_ANSI_HEADER, field.data(), static_cast<int>(field.size())};
    }
    if (starts_with(data, tar::kMagicAt, tar::kRecognisedMagic))
        return name_until(KRO_TAR_HEADER, data, tar::kNameAt, '\0');
    if (data.find('\n') != std::string_view::npos && data.size() % text::kLengthMultiple == 0)
        return name_until(KRO_TXL_HEADER, data, 0, '\n');
    return nameless(KRO_UNKNOWN_HEADER);
}

} // namespace

extern "C" int kro_guess_label(const char *buffer, int length, const char **name,
                               int *name_length) {
    KRO_TRACE(1, kro::fmt::entering, "kro_guess_label");
    if (kro::check_pointer(buffer, "kro_guess_label", "label data buffer pointer") < 0)
        return -1;
    // A failed read: blank tape is a label type of its own, any other
    // failure stands as the read left it.
    if (length < 0 && kro_errno != KRO_EBLANK)
        return -1;
    kro::set_ok_message();
    kro_errno = KRO_SUCCESS;

    const Found found = length < 0
                            ? nameless(KRO_BLANK_HEADER)
                            : recognise(std::string_view(buffer, static_cast<std::size_t>(length)));
    if (name != nullptr)
        *name = found.name;
    if (name_length != nullptr)
        *name_length = found.length;
    return found.type;
}
