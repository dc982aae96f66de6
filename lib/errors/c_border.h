// The border between the library's C++ inside and its C callers: no C++
// exception crosses it. What an operation builds inside (strings, vectors,
// the virtual drive's records) can fail to allocate; at the border such a
// failure becomes what a C caller reads, a library code with a message for
// a public operation, -1 with errno ENOMEM for the device door.
#pragma once

#include <cerrno>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace kro {

// Runs body and returns its result, or out_of_memory()'s when body fails to
// allocate. Any other exception would be a fault of the library, not an
// outcome to report: being noexcept, the border ends the process on it
// rather than let it unwind through C frames.
template <class Body, class OutOfMemory>
auto unless_out_of_memory(Body &&body, OutOfMemory &&out_of_memory) noexcept
    -> std::invoke_result_t<Body> {
    try {
        return body();
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    return out_of_memory();
}

// KRO_ENOMEM with the message "OPERATION: out of memory\n".
void report_out_of_memory(const char *operation);

// The body of the public operation `name`: when it fails to allocate, the
// operation reports KRO_ENOMEM and returns `failed`.
template <class Body>
auto c_border(const char *name, std::invoke_result_t<Body> failed, Body &&body) noexcept {
    return unless_out_of_memory(body, [&] {
        report_out_of_memory(name);
        return failed;
    });
}

// A function of the device door: when it fails to allocate, it returns -1
// with errno ENOMEM, as a system call does.
template <class Body> auto system_call(Body &&body) noexcept {
    return unless_out_of_memory(body, [] {
        errno = ENOMEM;
        return std::invoke_result_t<Body>(-1);
    });
}

} // namespace kro
