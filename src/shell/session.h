#pragma once

#include <QString>
#include <QStringList>

#include "decode/telemetry_decoder.h"

namespace orvel2 {

// Everything the window keeps for the whole run; a new window starts from a fresh one.
struct Session {
    TelemetryDecoder decoder;  // frame buffer, record store, current timestamp
    QString CurrentFilePath;   // the log the Open command took last
    QString ImagePathPrefix;   // put in front of every screenshot file name
    int SelectedChannel = 0;   // the charted channel
    QStringList List3;         // the logs chosen in the last Open that chose any
};

}  // namespace orvel2
