// Formatting the first block of a new tape in one of the four header kinds.
// Each formatted header is recognised again by kro_guess_label with the
// same volume name (the ANSI name in upper case).
#include <cstdio>
#include <cstring>

#include "entry/entry_checks.h"
#include "kro/errors.h"
#include "kro/labels.h"
#include "labels/layouts.h"

namespace {

using namespace kro::labels;

constexpr const char *kOpName = "kro_format_label";

int too_small(int size) {
    kro_errno = KRO_EBLKSIZE;
    kro_eprintf("kro_format_label: the buffer size of %d is too small for the indicated header "
                "type.",
                size);
    return -1;
}

// A name longer than its field would run into the fields after it, or
// past the block: refused.
int name_does_not_fit(int type, int max) {
    kro_errno = KRO_EFAULT;
    kro_eprintf("volume label too long for a %s; maximum is %d", kro_label_type_names[type], max);
    return -1;
}

// Each formatter gets the call's own copy of the volume name, which it may
// change.
int format_ansi(char *buffer, char *name, int version) {
    char label[ansi::kLength + 1];
    kro_to_upper(name);
    std::snprintf(label, sizeof label, ansi::kFormat, name, "", "", ansi::kImplementation, "", "");
    label[ansi::kVersionAt] = version == 0 ? ansi::kDefaultVersion : static_cast<char>(version);
    std::memcpy(buffer, label, ansi::kLength);
    return ansi::kLength;
}

int format_text(char *buffer, char *name, int) {
    // Name, three lines and the terminating zero byte; the rest of the
    // block is left as it is.
    std::snprintf(buffer, text::kLength, text::kFormat, name, text::kExpiry, text::kArchiver,
                  text::kBlocking);
    return text::kLength;
}

int format_tar(char *buffer, char *name, int) {
    const std::size_t length = std::strlen(name);
    if (length >= static_cast<std::size_t>(tar::kNameField))
        return name_does_not_fit(KRO_TAR_HEADER, tar::kNameField - 1);
    std::memset(buffer, 0, tar::kLength);
    std::memcpy(buffer + tar::kNameAt, name, length);
    for (const tar::Field &f : tar::kFields)
        std::memcpy(buffer + f.at, f.text.data(), f.text.size()); // zero byte already there
    return tar::kLength;
}

int format_cpio(char *buffer, char *name, int) {
    const std::size_t length = std::strlen(name);
    if (length > static_cast<std::size_t>(cpio::kMaxName))
        return name_does_not_fit(KRO_CPIO_HEADER, cpio::kMaxName);
    std::memset(buffer, 0, cpio::kLength);
    char *at = buffer;
    std::memcpy(at, cpio::kHeader.data(), cpio::kHeader.size());
    at += cpio::kHeader.size();
    std::memcpy(at, name, length);
    at += length + 1;
    std::memcpy(at, cpio::kTrailer.data(), cpio::kTrailer.size());
    return cpio::kLength;
}

struct TypeRule {
    int type;
    int smallest; // buffer size the header needs
    int (*format)(char *buffer, char *name, int version);
};
// clang-format off
constexpr TypeRule kRules[] = {
    {KRO_ANSI_HEADER, ansi::kLength, format_ansi},
    {KRO_TXL_HEADER,  text::kLength, format_text},
    {KRO_TAR_HEADER,  tar::kLength,  format_tar},
    {KRO_CPIO_HEADER, cpio::kLength, format_cpio},
};
// clang-format on

} // namespace

extern "C" void kro_to_upper(char *text) {
    if (text == nullptr)
        return;
    for (char *p = text; *p != '\0'; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
}

extern "C" int kro_format_label(char *buffer, int size, const char *name, int name_length,
                                int type) {
    return kro_format_label_version(buffer, size, name, name_length, type, 0);
}

extern "C" int kro_format_label_version(char *buffer, int size, const char *name, int name_length,
                                        int type, int version) {
    kro::begin_operation(kOpName);
    if (kro::check_pointer(buffer, kOpName, "label buffer pointer") < 0 ||
        kro::check_pointer(name, kOpName, "volume label") < 0)
        return -1;
    if (name_length > KRO_MAX_LABEL_LENGTH) {
        kro_errno = KRO_EFAULT;
        kro_eprintf("volume label too long; maximum is %d", KRO_MAX_LABEL_LENGTH);
        return -1;
    }
    if (name_length < 0) {
        kro_errno = KRO_EFAULT;
        kro_eprintf("volume label length %d is negative", name_length);
        return -1;
    }
    char name_copy[kNameBufferSize];
    std::memcpy(name_copy, name, static_cast<std::size_t>(name_length));
    name_copy[name_length] = '\0';

    const TypeRule *rule = nullptr;
    for (const TypeRule &r : kRules)
        if (r.type == type)
            rule = &r;
    if (rule == nullptr) {
        kro_errno = KRO_ENOTSUPPORTED;
        if (type >= 0 && type < KRO_MAX_HEADER)
            kro_eprintf("kro_format_label: unsupported label type %s\n",
                        kro_label_type_names[type]);
        else
            kro_eprintf("kro_format_label: unsupported label type %d\n", type);
        return -1;
    }
    if (size < rule->smallest)
        return too_small(size);

    return rule->format(buffer, name_copy, version);
}
