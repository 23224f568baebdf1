/*
 * Holds the fixed table of telemetry channels and turns frame data into values. Each row says
 * where a channel's number comes from (a 16-bit field at a frame position in either byte order, or
 * a pass quantity), how that number is converted and how it is shown. value() reads the field and
 * convert() applies the row's conversion; rows(), names() and units() hand the table to callers.
 */
#include "model/channel_table.h"

#include <algorithm>

#include "model/byte_fields.h"

namespace orvel2 {

namespace {

using enum ChannelSource;
using enum Conversion;
using enum TextForm;
using enum ValueShade;
using enum InReport;

// A row's index is its channel number. Positions are those taken by readLe16 and readBe16; "Status
// 2" and "Radio Temp" both read position 73, in opposite byte orders. Names are padded with spaces
// to one width. A factor of 0 marks rows whose conversion does not use it.
constexpr std::array<ChannelRow, kChannelCount> kRows{{
    {"Solar 0 Volt     ", "V", LittleEndian, 29, SolarDivider, 0, TwoDecimals, Grey, Listed},
    {"Solar 1 Volt     ", "V", LittleEndian, 31, SolarDivider, 0, TwoDecimals, Grey, Listed},
    {"Solar 2 Volt     ", "V", LittleEndian, 33, SolarDivider, 0, TwoDecimals, Grey, Listed},
    {"Solar 3 Volt     ", "V", LittleEndian, 35, SolarDivider, 0, TwoDecimals, Grey, Listed},
    {"Solar 4 Volt     ", "V", BigEndian, 37, Scale, 0.00125, TwoDecimals, Grey, Listed},
    {"Curr Solar Panel ", "mA", BigEndian, 39, Scale, 0.1, TwoDecimals, Plain, Listed},
    {"3.3V CDH Volt    ", "V", BigEndian, 41, Scale, 0.00125, TwoDecimals, Plain, Listed},
    {"3.3V Ant deploy  ", "V", BigEndian, 43, Scale, 0.00125, TwoDecimals, Plain, Listed},
    {"3.3V Ch 1 Curr   ", "mA", BigEndian, 45, Scale, 0.1, TwoDecimals, Plain, Listed},
    {"3.3V Ch 2 Curr   ", "mA", BigEndian, 47, Scale, 0.1, TwoDecimals, Plain, Listed},
    {"5V IPU Volt      ", "V", BigEndian, 49, Scale, 0.00125, TwoDecimals, Plain, Listed},
    {"5V Gyro 2 Volt   ", "V", BigEndian, 51, Scale, 0.00125, TwoDecimals, Plain, Listed},
    {"5V Ch 1 Curr     ", "mA", BigEndian, 53, Scale, 0.0001, TwoDecimals, Plain, Listed},
    {"5V Ch 2 Curr     ", "mA", BigEndian, 55, Scale, 0.0001, TwoDecimals, Plain, Listed},
    {"12V BattPack Volt", "V", BigEndian, 57, Scale, 0.00125, TwoDecimals, Plain, Listed},
    {"12V Batt 1 Volt  ", "V", LittleEndian, 59, BatteryDivider, 0, TwoDecimals, Plain, Listed},
    {"12V Batt 2 Volt  ", "V", LittleEndian, 61, BatteryDivider, 0, TwoDecimals, Plain, Listed},
    {"12V Batt 3 Volt  ", "V", LittleEndian, 63, BatteryDivider, 0, TwoDecimals, Plain, Listed},
    {"Batt Pack Curr   ", "mA", BigEndian, 65, Scale, 0.0001, TwoDecimals, Plain, Listed},
    {"Status 1         ", "", LittleEndian, 67, Raw, 0, StatusWord, Plain, Listed},
    {"Status 2         ", "", LittleEndian, 73, Raw, 0, StatusWord, Plain, Listed},
    {"QTH Sat_Az       ", "deg", Azimuth, 0, PassValue, 0, GeneralNumber, Plain, Listed},
    {"QTH Sat_El       ", "deg", Elevation, 0, PassValue, 0, GeneralNumber, Plain, Listed},
    {"QTH Sat_Illum    ", "%", Illumination, 0, PassValue, 0, GeneralNumber, Plain, Listed},
    {"Radio Temp       ", "C", BigEndian, 73, RadioTemperature, 0, TwoDecimals, Grey, Omitted},
}};

// Each report line holds two channels.
static_assert(std::ranges::count(kRows, Listed, &ChannelRow::inReport) % 2 == 0);

}  // namespace

const std::array<ChannelRow, kChannelCount>& ChannelTable::rows() {
    return kRows;
}

std::array<std::string, kChannelCount> ChannelTable::names() {
    std::array<std::string, kChannelCount> names;
    for (std::size_t i = 0; i < kRows.size(); ++i)
        names[i] = kRows[i].name;
    return names;
}

std::array<std::string, kChannelCount> ChannelTable::units() {
    std::array<std::string, kChannelCount> units;
    for (std::size_t i = 0; i < kRows.size(); ++i)
        units[i] = kRows[i].unit;
    return units;
}

// `channel` must be a valid index into kRows, from 0 to kChannelCount − 1.
double ChannelTable::convert(int channel, std::int32_t r) {
    const ChannelRow& row = kRows[static_cast<std::size_t>(channel)];
    const double raw = r;
    switch (row.conversion) {
        case SolarDivider:
            // The raw number is taken as a fraction of 1024 of 3.3 V, then multiplied by
            // 124.9/24.9. For example, raw 512 gives 1.65 · 5.0161 ≈ 8.28 V.
            return raw / 1024 * 3.3 * 124.9 / 24.9;
        case BatteryDivider:
            // Raw 512 gives 1.65 / 0.6 = 2.75 V.
            return raw / 1024 * 3.3 / 0.6;
        case Scale:
            // Raw 8000 with factor 0.00125 gives 10.0 V.
            return raw * row.factor;
        case Raw:
            return raw;
        case RadioTemperature:
            // An offset only: raw 30525 gives 25. Because readBe16 yields at most 32767, results
            // stay below 2268.
            return static_cast<double>(r - 30500);
        case PassValue:
            // PassValue rows never reach here from value(), which returns the pass figure
            // directly; called directly, convert gives 0.0 for them.
            break;
    }
    return 0.0;
}

double ChannelTable::value(int channel, const FrameBuffer& frame, const PassPosition& pass) {
    const ChannelRow& row = kRows[static_cast<std::size_t>(channel)];
    switch (row.source) {
        case LittleEndian:
            return convert(channel, readLe16(frame, row.position));
        case BigEndian:
            return convert(channel, readBe16(frame, row.position));
        case Azimuth:
            return pass.azimuth;
        case Elevation:
            return pass.elevation;
        case Illumination:
            return pass.illumination;
    }
    // Reached only if `source` holds a value outside the enum's listed members.
    return 0.0;
}

}  // namespace orvel2
