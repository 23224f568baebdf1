#pragma once

#include <string_view>

namespace orvel2 {

// What the decoder tells its caller while it reads a log. The defaults do nothing.
class DecodeHooks {
  public:
    virtual ~DecodeHooks() = default;

    // Before the log is opened.
    virtual void busy() {}
    // After every frame and after every stretch of skipped bytes. Returning false ends the
    // decode at once, without `finished` (the program is ending).
    virtual bool yield() { return true; }
    // A timestamp frame has given a new timestamp text.
    virtual void timestampSeen(std::string_view /*timestampText*/) {}
    // The log has been read to its end and closed.
    virtual void finished() {}
};

}  // namespace orvel2
