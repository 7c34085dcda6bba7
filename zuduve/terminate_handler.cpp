// The library has no console: the standard library's default terminate
// handler would print the exception's demangled type to a standard error
// nobody reads, and it brings a C++ name demangler and the whole printf
// family along, a sixth of the library's size. This one keeps what matters:
// the process ends at once. Linked into the DLL itself, so that the
// standard library's handler is never pulled in.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
    std::abort();
}

}  // namespace __gnu_cxx
