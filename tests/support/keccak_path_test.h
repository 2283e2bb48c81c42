#pragma once
// Tests run once per Keccak path (1, 4 and 8 states at a time, crypto/keccak_lanes.h). A path this
// processor lacks is skipped with the reason, never reported as passed.

#include "crypto/keccak_lanes.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::test {

class KeccakPathTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (!keccakLanesSupported(lanes()))
            GTEST_SKIP() << "this processor has no " << lanes() << "-state Keccak path (it lacks "
                         << (lanes() == 8 ? "AVX-512F" : "AVX2") << ")";
    }
    int lanes() const { return GetParam(); }
};

inline auto keccakPaths()
{
    return ::testing::Values(1, 4, 8);
}

inline std::string keccakPathName(const ::testing::TestParamInfo<int> &info)
{
    return "States" + std::to_string(info.param);
}

} // namespace qm::test
