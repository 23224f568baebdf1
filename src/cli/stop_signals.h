#pragma once

class QObject;

namespace orvel2 {

// Makes SIGINT and SIGTERM end the application's event loop with status 0, through a socket
// pair watched by `context`. Returns 0 or the errno.
int watchStopSignals(QObject* context);
// Whether one of them has come.
bool stopSignalled();

}  // namespace orvel2
