#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "decode/number_reader.h"

namespace orvel2 {
namespace {

TEST(NumberReader, ReadsTheNumberAtTheStart) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::string field;
        double expected;
    } cases[] = {
        {"123.4", 123.4},
        {" 12.5 km", 12.5},
        {"1 2", 12.0},
        {"\t4\n5", 45.0},
        {"x", 0.0},
        {"", 0.0},
        {"UTC", 0.0},
        {"-3.5e2", -350.0},
        {"+7", 7.0},
        {"- 7", -7.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1.2.3", 1.2},
        {"12e", 12.0},
        {"12e+", 12.0},
        {"1e 3", 1000.0},
        {"2E-2x", 0.02},
        {"--5", 0.0},
        {"-", 0.0},
        {".", 0.0},
        {"12\r", 12.0},
        {"0.1", 0.1},
        {"45.6", 45.6},
        {"000000000000000000000000000001.5", 1.5},
        {"1e400", inf},
        {"-1e400", -inf},
        {"0.000001e-400", 0.0},
        {"1e-400", 0.0},
        {"1e99999999999999999999", inf},
        {"100000000000000000000000000000000000000e-20", 1e18},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readFieldNumber(c.field), c.expected) << '"' << c.field << '"';
}

TEST(NumberReader, LongFieldsAndNoNumber) {
    EXPECT_EQ(readFieldNumber(std::string(5000, '7').substr(0, 3) + std::string(4000, ' ')), 777.0);
    EXPECT_EQ(readFieldNumber("1" + std::string(700, '0')),
              std::numeric_limits<double>::infinity());
    EXPECT_FALSE(std::signbit(readFieldNumber("-x")));
}

}  // namespace
}  // namespace orvel2
