// The one error type of the plug-in.  Steps that cannot go on throw it; every
// export catches it and answers with its failure result.
#pragma once

#include <stdexcept>
#include <string>

namespace tarvers {

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void Fail(const std::string& reason) {
    throw Failure(reason);
}

}  // namespace tarvers
