// What a call says on the reason channel of the Linux build (standard error,
// with TARVERS_DIAGNOSTICS set), beside its result.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "scratch.h"

namespace tarvers::test {

struct Said {
    uint8_t result;
    std::string reason;
};

inline Said Diagnosed(const std::function<uint8_t()>& call) {
    ScopedEnv on("TARVERS_DIAGNOSTICS", "1");
    ::testing::internal::CaptureStderr();
    uint8_t result = call();
    return {result, ::testing::internal::GetCapturedStderr()};
}

}  // namespace tarvers::test
