// The numpy harness the numeric cross-checks stand on: arrays must reach the
// script and come back with their values and shapes intact.
#include "common/PythonOracle.h"

#include <gtest/gtest.h>

TEST(PythonOracle, ArraysRoundTripWithTheirShapes)
{
    ASSERT_TRUE(oitest::pythonHas("numpy scipy")) << "/usr/bin/python3 with numpy and scipy is needed (scripts/deps.sh)";
    oitest::PyArray a{{1, 2, 3, 4, 5, -6.5}, {2, 3}};
    const auto out = oitest::runPython("outputs['t'] = inputs['a'].T * 2\noutputs['s'] = inputs['a'].sum()\n", {{"a", a}});
    ASSERT_EQ(out.count("t"), 1u);
    EXPECT_EQ(out.at("t").shape, (std::vector<long>{3, 2}));
    EXPECT_EQ(out.at("t").data, (std::vector<double>{2, 8, 4, 10, 6, -13}));
    ASSERT_EQ(out.count("s"), 1u);
    EXPECT_TRUE(out.at("s").shape.empty());
    EXPECT_DOUBLE_EQ(out.at("s").data.at(0), 8.5);
}
