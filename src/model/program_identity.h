#pragma once

#include <string_view>

namespace orvel2 {

// The title of the window, the about window, the message boxes and the text report.
inline constexpr std::string_view kProgramName = "Orvel-2 Telemetry Decoder";

// The build sets ORVEL2_VERSION from the project's version. Builds of the core alone (the fuzz
// targets) need no version and leave it out.
#ifdef ORVEL2_VERSION
inline constexpr std::string_view kProgramVersion = ORVEL2_VERSION;
#endif

// The day the version was released, as the about window shows it.
inline constexpr std::string_view kReleaseDate = "19 January, 2014";

}  // namespace orvel2
