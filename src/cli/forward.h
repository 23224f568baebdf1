#pragma once

#include <memory>

#include <string>

#include "cli/cli_options.h"
#include "export/sids_form.h"

namespace orvel2 {

class SidsForwarder;

// A forwarder with `settings` and its queue (`queue`, or the default place when empty) open,
// telling standard error what it does; null, with the reason said, when the queue cannot be
// opened. Needs a QCoreApplication.
std::unique_ptr<SidsForwarder> startForwarding(const SidsSettings& settings,
                                               const std::string& queue);

// Sends the queue until it is empty, --wait has passed or SIGINT or SIGTERM came; a request in
// flight then is abandoned, its frame kept. Returns 0 when the queue is empty, else 1.
int sendQueue(SidsForwarder& forwarder, const CliOptions& options);

// The last line of a run that forwarded: "sent N, queued M, refused K" and what else counts.
void sayForwardingSummary(const SidsForwarder& forwarder);

}  // namespace orvel2
