#pragma once

#include <array>
#include <ostream>
#include <string>
#include <string_view>

#include "model/telemetry_record.h"

namespace orvel2 {

// `text` followed by blanks up to `width` characters; a longer text stays whole.
std::string padRight(std::string_view text, int width);

// What the window shows for each channel: name and unit captions and the value box's text.
struct ShownChannels {
    std::array<std::string, kChannelCount> names;
    std::array<std::string, kChannelCount> values;
    std::array<std::string, kChannelCount> units;
};

// Fixed-width report of the channels the table lists, two to a line in table order, each line
// ending in CR LF.
void writeReport(std::ostream& out, const ShownChannels& shown);

}  // namespace orvel2
