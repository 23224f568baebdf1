#pragma once

#include <memory>

#include "cli/cli_options.h"

namespace orvel2 {

class SidsForwarder;

// The forwarder that the options ask for, with its queue open, telling standard error what it
// does; null when a setting is bad or the queue cannot be opened, with `status` 2 or 1 and the
// reason said. Needs a QCoreApplication.
std::unique_ptr<SidsForwarder> startForwarding(const CliOptions& options, int& status);

// Sends the queue until it is empty, --wait has passed or SIGINT or SIGTERM came; a request in
// flight then is abandoned, its frame kept. Returns 0 when the queue is empty, else 1.
int sendQueue(SidsForwarder& forwarder, const CliOptions& options);

// The last line of a run that forwarded: "sent N, queued M, refused K" and what else counts.
void sayForwardingSummary(const SidsForwarder& forwarder);

}  // namespace orvel2
