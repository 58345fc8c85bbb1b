#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcOpenTrace)

// Where the time of one open goes: each step's milliseconds since the press of "Get It", as a debug
// line under "tarnwell.trace" (QT_LOGGING_RULES="tarnwell.trace.debug=true"). Off, as it is unless
// asked for, a mark costs the test of a flag.
void traceOpenStart();
void traceOpen(const char* step);
