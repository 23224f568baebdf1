#pragma once

#include <string>

#include "cli/cli_options.h"

namespace orvel2 {

// Live reception for the tool: decodes what the TNC sends until SIGINT, SIGTERM or the end of
// the duration, writing each record at once. Returns the exit status.
int listenToTnc(const CliOptions& options, const std::string& decimalSeparator, int argc,
                char** argv);

}  // namespace orvel2
