// The packager's one error: a refusal of its inputs or a problem met on the
// way, with the message for the user. Only the command line (main.cpp) turns
// it into a message and an exit code.
#pragma once

#include <stdexcept>

namespace qkpack {

class PackError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace qkpack
