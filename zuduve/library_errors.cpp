// What the standard library throws when a string or container is asked
// for more than it can hold. Its own versions build std::logic_error and
// its relatives, which carry their message in the old reference-counted
// string: that string's whole instantiation, the narrow string's, the
// random-device code behind them and a formatter come along, a fifth of
// the library. Every operation catches whatever is thrown at the binary
// interface and reports only that it failed, so the type carries nothing
// more. Linked into the DLL itself, like the terminate handler, so that the
// standard library's versions are never pulled in; the library's test
// programs keep those, but for the one that tests these.
#include <bits/functexcept.h>

#include <cstdarg>
#include <exception>
#include <new>
#include <typeinfo>

namespace {

class LibraryError : public std::exception {
public:
    explicit LibraryError(const char *message) noexcept : message_(message) {}
    const char *what() const noexcept override { return message_; }

private:
    const char *message_;  // always a literal of the standard library's headers
};

}  // namespace

namespace std {

void __throw_bad_exception() { throw std::bad_exception(); }
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_bad_cast() { throw std::bad_cast(); }
void __throw_bad_typeid() { throw std::bad_typeid(); }
void __throw_logic_error(const char *message) { throw LibraryError(message); }
void __throw_domain_error(const char *message) { throw LibraryError(message); }
void __throw_invalid_argument(const char *message) { throw LibraryError(message); }
void __throw_length_error(const char *message) { throw LibraryError(message); }
void __throw_out_of_range(const char *message) { throw LibraryError(message); }
void __throw_out_of_range_fmt(const char *format, ...) {
    // Each format names the failing call in its first argument, a literal.
    const char *message = format;
    if (format[0] == '%' && format[1] == 's') {
        va_list arguments;
        va_start(arguments, format);
        message = va_arg(arguments, const char *);
        va_end(arguments);
    }
    throw LibraryError(message);
}
void __throw_runtime_error(const char *message) { throw LibraryError(message); }
void __throw_range_error(const char *message) { throw LibraryError(message); }
void __throw_overflow_error(const char *message) { throw LibraryError(message); }
void __throw_underflow_error(const char *message) { throw LibraryError(message); }

}  // namespace std
