#pragma once

#include <array>
#include <ostream>
#include <string>
#include <string_view>

#include "model/record_store.h"

namespace orvel2 {

// Header of the channel names, then one line per record of two-decimal values; every field is
// followed by ";" and every line ends with CR LF.
void writeCsv(std::ostream& out, const std::array<std::string, kChannelCount>& channelNames,
              const RecordStore& store, std::string_view decimalSeparator);

}  // namespace orvel2
