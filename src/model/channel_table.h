#pragma once

#include <array>
#include <string>
#include <string_view>

#include "model/frame_buffer.h"
#include "model/pass_position.h"
#include "model/telemetry_record.h"

namespace orvel2 {

// Where a channel's raw number comes from.
enum class ChannelSource { LittleEndian, BigEndian, Azimuth, Elevation, Illumination };

// How the raw number r becomes the value; every formula is evaluated left to right.
enum class Conversion {
    SolarDivider,      // r / 1024 * 3.3 * 124.9 / 24.9
    BatteryDivider,    // r / 1024 * 3.3 / 0.6
    Scale,             // r * factor
    Raw,               // r
    PassValue,         // the pass position's value as it stands
    RadioTemperature,  // r - 30500 in integers
};

// How the value box and the text report write the channel.
enum class TextForm {
    TwoDecimals,    // the channel value, fixed with two decimals
    StatusWord,     // the channel value as "&H" and 32-bit hex
    GeneralNumber,  // the record's own pass position number named by the source, in full
};

// Colour of the value box's text.
enum class ValueShade { Plain, Grey };

// Whether the text report lists the channel; listed channels pair up in table order.
enum class InReport { Listed, Omitted };

struct ChannelRow {
    std::string_view name;  // always 17 characters, blank-padded
    std::string_view unit;  // may be empty
    ChannelSource source;
    int position;  // frame position of the raw number (16-bit sources only)
    Conversion conversion;
    double factor;  // for Conversion::Scale
    TextForm textForm;
    ValueShade valueShade;
    InReport inReport;
};

class ChannelTable {
  public:
    static const std::array<ChannelRow, kChannelCount>& rows();
    static const ChannelRow& row(int channel) { return rows()[static_cast<std::size_t>(channel)]; }

    // Names and units of all channels, by index.
    static std::array<std::string, kChannelCount> names();
    static std::array<std::string, kChannelCount> units();

    // Value of `channel` for the frame in `frame`.
    static double value(int channel, const FrameBuffer& frame, const PassPosition& pass);
    // Value of `channel` for the raw number r (16-bit channels only).
    static double convert(int channel, std::int32_t r);
};

}  // namespace orvel2
