/*
 * Writes the channels the table marks as listed into a fixed-width text report. It starts with the
 * program name, a rule of 55 '=' and a blank line, then writes two channels to a line, each line
 * ending in CR LF.
 */
#include "export/text_report.h"

#include "model/channel_table.h"
#include "model/program_identity.h"
#include "model/text_forms.h"

namespace orvel2 {

std::string padRight(std::string_view text, int width) {
    std::string padded(text);
    const auto length = characterCount(text);
    // Length comes from characterCount, not bytes. A width of 0 or less returns the text
    // unchanged.
    if (width > 0 && length < static_cast<std::size_t>(width)) {
        padded.append(static_cast<std::size_t>(width) - length, ' ');
    }
    return padded;
}

void writeReport(std::ostream& out, const ShownChannels& shown) {
    out << kProgramName << "\r\n" << std::string(55, '=') << "\r\n\r\n";
    std::array<std::size_t, kChannelCount> listed{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (ChannelTable::rows()[i].inReport == InReport::Listed) listed[count++] = i;
    }
    // Listed indices are taken in pairs, so with an odd count the last listed channel gets no
    // line.
    for (std::size_t k = 0; k + 1 < count; k += 2) {
        const std::size_t left = listed[k];
        const std::size_t right = listed[k + 1];
        out << padRight(shown.names[left], 32) << padRight(shown.values[left], 10)
            << padRight(shown.units[left], 10) << " |  " << padRight(shown.names[right], 32)
            << padRight(shown.values[right], 10) << padRight(shown.units[right], 8) << "\r\n";
    }
}

}  // namespace orvel2
