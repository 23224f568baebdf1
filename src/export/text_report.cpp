#include "export/text_report.h"

#include "model/text_forms.h"

namespace orvel2 {

std::string padRight(std::string_view text, int width) {
    std::string padded(text);
    const auto length = characterCount(text);
    if (width > 0 && length < static_cast<std::size_t>(width)) {
        padded.append(static_cast<std::size_t>(width) - length, ' ');
    }
    return padded;
}

void writeReport(std::ostream& out, const ShownChannels& shown) {
    out << "Orvel-2 Telemetry Decoder\r\n" << std::string(55, '=') << "\r\n\r\n";
    for (std::size_t k = 0; k <= 22; k += 2) {
        out << padRight(shown.names[k], 32) << padRight(shown.values[k], 10)
            << padRight(shown.units[k], 10) << " |  " << padRight(shown.names[k + 1], 32)
            << padRight(shown.values[k + 1], 10) << padRight(shown.units[k + 1], 8) << "\r\n";
    }
}

}  // namespace orvel2
