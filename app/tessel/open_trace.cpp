#include "tessel/open_trace.h"

#include <QElapsedTimer>

Q_LOGGING_CATEGORY(lcOpenTrace, "tarnwell.trace", QtInfoMsg)

namespace {

QElapsedTimer& sincePress()
{
    static QElapsedTimer clock;
    return clock;
}

} // namespace

void traceOpenStart()
{
    if (lcOpenTrace().isDebugEnabled()) {
        sincePress().start();
        qCDebug(lcOpenTrace, "%7.1f ms  press of \"Get It\"", 0.0);
    }
}

void traceOpen(const char* step)
{
    if (lcOpenTrace().isDebugEnabled() && sincePress().isValid()) {
        qCDebug(lcOpenTrace, "%7.1f ms  %s", static_cast<double>(sincePress().nsecsElapsed()) / 1e6, step);
    }
}
