/*
 * Checks the byte readers and assembleInteger against each other and against worked pairs, then
 * pins ChannelTable's conversions bit for bit, the bytes each channel reads, and its names and
 * units. frameWith puts two bytes at any offset so the readers can be tried near both ends of a
 * frame. The parameterized conversion cases name themselves from their channel and raw value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/byte_fields.h"
#include "model/channel_table.h"

namespace orvel2 {
namespace {

// Writes first at position and second right after it, so the readers see them in memory order;
// every other byte stays as a fresh FrameBuffer holds it.
FrameBuffer frameWith(int position, std::uint8_t first, std::uint8_t second) {
    FrameBuffer frame;
    frame.set(position, first);
    frame.set(position + 1, second);
    return frame;
}

// The byte read last is the signed one: 0x80 then 0x00 is -32768 big-endian but 128 little-endian,
// and the mirrored pair swaps the two results. Positions 1 and 510 show the readers work near both
// ends of the frame.
TEST(ByteFields, ReadersTakeTheLastByteOfTheirOrderSigned) {
    const FrameBuffer highFirst = frameWith(37, 0x80, 0x00);
    EXPECT_EQ(readBe16(highFirst, 37), -32768);
    EXPECT_EQ(readLe16(highFirst, 37), 128);
    const FrameBuffer lowFirst = frameWith(37, 0x00, 0x80);
    EXPECT_EQ(readBe16(lowFirst, 37), 128);
    EXPECT_EQ(readLe16(lowFirst, 37), -32768);
    EXPECT_EQ(readLe16(frameWith(67, 0xFF, 0xFF), 67), -1);
    EXPECT_EQ(readLe16(frameWith(510, 0x34, 0x12), 510), 0x1234);
    EXPECT_EQ(readLe16(frameWith(1, 0x34, 0x12), 1), 0x1234);
    EXPECT_EQ(readLe16(FrameBuffer{}, 512), 0);  // no second byte there
}

// Tries all 65536 pairs at one position; ASSERT stops at the first mismatch instead of logging
// thousands. Each array gives assembleInteger the same bytes in the order it reads them, positions
// 1 to 2, with the last byte signed.
TEST(ByteFields, ReadersGiveWhatAssembleIntegerGivesForEveryPair) {
    FrameBuffer frame;
    for (int high = 0; high < 256; ++high) {
        for (int low = 0; low < 256; ++low) {
            frame.set(45, static_cast<std::uint8_t>(low));
            frame.set(46, static_cast<std::uint8_t>(high));
            const std::uint8_t littleEndian[] = {static_cast<std::uint8_t>(low),
                                                 static_cast<std::uint8_t>(high)};
            const std::uint8_t bigEndian[] = {static_cast<std::uint8_t>(high),
                                              static_cast<std::uint8_t>(low)};
            std::int32_t end = 2;
            ASSERT_EQ(readLe16(frame, 45), assembleInteger(littleEndian, 1, end, false));
            ASSERT_EQ(readBe16(frame, 45), assembleInteger(bigEndian, 1, end, false));
        }
    }
}

// Positions are 1-based, so start 1 is the 200. An end of 0 reads to the last byte and writes the
// end it used back, here 3; the last byte 0x92 counts as 0x92 - 256 unless the final flag is true.
TEST(ByteFields, AssembleIntegerCases) {
    const std::vector<std::uint8_t> bytes{200, 0x34, 0x92};
    std::vector<std::string> messages;
    const RangeMessageSink sink = [&](std::string_view text) { messages.emplace_back(text); };

    std::int32_t end = 1;
    EXPECT_EQ(assembleInteger(bytes, 1, end, false, sink), 200.0);

    end = 0;
    EXPECT_EQ(assembleInteger(bytes, 1, end, false, sink),
              200 + 0x34 * 256.0 + (0x92 - 256) * 65536.0);
    EXPECT_EQ(end, 3);

    end = 3;
    EXPECT_EQ(assembleInteger(bytes, 1, end, true, sink), 200 + 0x34 * 256.0 + 0x92 * 65536.0);
    EXPECT_TRUE(messages.empty());

    // A start past the end, and a start of -1, each give -1 and one message through the sink.
    end = 2;
    EXPECT_EQ(assembleInteger(bytes, 3, end, false, sink), -1.0);
    end = 2;
    EXPECT_EQ(assembleInteger(bytes, -1, end, false, sink), -1.0);
    EXPECT_EQ(messages,
              (std::vector<std::string>(2, "Start record can not be greater then End record...!")));

    // Positions outside the bytes give 0 and no message.
    end = 4;
    EXPECT_EQ(assembleInteger(bytes, 1, end, false, sink), 0.0);
    end = 2;
    EXPECT_EQ(assembleInteger(bytes, 0, end, false, sink), 0.0);
    EXPECT_EQ(messages.size(), 2u);
}

struct ConversionCase {
    int channel;
    std::int32_t raw;
    double expected;  // as a left-to-right evaluation in doubles gives it
};

class ChannelConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ChannelConversion, IsBitExact) {
    const ConversionCase& c = GetParam();
    EXPECT_EQ(ChannelTable::convert(c.channel, c.raw), c.expected);
}

// gtest names allow only letters, digits and underscores, so a minus sign becomes "_minus":
// channel 2 at -32768 is named channel2_minus32768.
std::string caseName(const ::testing::TestParamInfo<ConversionCase>& info) {
    const std::int32_t raw = info.param.raw;
    return "channel" + std::to_string(info.param.channel) + (raw < 0 ? "_minus" : "_") +
           std::to_string(raw < 0 ? -raw : raw);
}

// Channel 4 scales by 0.00125 (1000 gives 1.25, -32768 gives -40.96), and channel 24 subtracts
// 30500 (30525 gives 25, -32768 gives -63268).
INSTANTIATE_TEST_SUITE_P(
    Examples, ChannelConversion,
    ::testing::Values(
        ConversionCase{0, 512, 8.276506024096387},
        // Where the order of operations shows in the last bit.
        ConversionCase{0, 3, 0.04849515248493976}, ConversionCase{3, 1023, 16.536846997364457},
        ConversionCase{1, 254, 4.105922910391566}, ConversionCase{2, -32768, -529.6963855421687},
        ConversionCase{15, 1000, 5.37109375}, ConversionCase{17, -32768, -176.0},
        ConversionCase{4, 1000, 1.25}, ConversionCase{4, -32768, -40.96},
        ConversionCase{4, 128, 0.16}, ConversionCase{14, 777, 0.9712500000000001},
        ConversionCase{5, 1023, 102.30000000000001}, ConversionCase{9, 3, 0.30000000000000004},
        ConversionCase{12, 3, 0.00030000000000000003},
        ConversionCase{18, 254, 0.025400000000000002}, ConversionCase{19, -1, -1.0},
        ConversionCase{20, 15735, 15735.0}, ConversionCase{24, 30525, 25.0},
        ConversionCase{24, -32768, -63268.0}),
    caseName);

// The same bytes 73 and 74 (0x77, 0x3D) feed two channels: channel 20 reads them little-endian as
// 0x3D77 = 15735, and channel 24 reads them big-endian as 0x773D = 30525, less 30500 = 25. Bytes
// 37 and 38 read big-endian give -32768 for channel 4, and channels 21 to 23 take the three pass
// values unchanged.
TEST(ChannelTable, ValuesComeFromTheirBytes) {
    FrameBuffer frame;
    frame.set(73, 0x77);
    frame.set(74, 0x3D);
    frame.set(67, 0xFF);
    frame.set(68, 0xFF);
    frame.set(37, 0x80);
    frame.set(38, 0x00);
    frame.set(29, 0x00);  // channel 0: 512 little-endian
    frame.set(30, 0x02);
    const PassPosition pass{123.4, 45.6, 100};
    EXPECT_EQ(ChannelTable::value(24, frame, pass), 25.0);
    EXPECT_EQ(ChannelTable::value(20, frame, pass), 15735.0);
    EXPECT_EQ(ChannelTable::value(19, frame, pass), -1.0);
    EXPECT_EQ(ChannelTable::value(4, frame, pass), -40.96);
    EXPECT_EQ(ChannelTable::value(0, frame, pass), 8.276506024096387);
    EXPECT_EQ(ChannelTable::value(21, frame, pass), 123.4);
    EXPECT_EQ(ChannelTable::value(22, frame, pass), 45.6);
    EXPECT_EQ(ChannelTable::value(23, frame, pass), 100.0);
}

// Every name is padded with spaces to 17 characters; channels 19 and 20 have no unit.
TEST(ChannelTable, NamesAndUnits) {
    const auto names = ChannelTable::names();
    const auto units = ChannelTable::units();
    for (const auto& name : names)
        EXPECT_EQ(name.size(), 17u) << name;
    EXPECT_EQ(names[0], "Solar 0 Volt     ");
    EXPECT_EQ(names[14], "12V BattPack Volt");
    EXPECT_EQ(names[24], "Radio Temp       ");
    EXPECT_EQ(units[12], "mA");
    EXPECT_EQ(units[19], "");
    EXPECT_EQ(units[20], "");
    EXPECT_EQ(units[21], "deg");
    EXPECT_EQ(units[23], "%");
    EXPECT_EQ(units[24], "C");
}

}  // namespace
}  // namespace orvel2
