#pragma once

#include <QByteArray>

#include <chrono>
#include <optional>

// The text an X selection holds ("CLIPBOARD" or "PRIMARY"), read over a connection of its own to
// the display and given up after `patience`. The toolkit's own read waits up to five seconds for
// each of its requests to a program that does not answer (one stopped, hung or closing), on the UI
// thread: a key check at an open took 15 s that way. Nothing when no one owns the selection, it
// holds no text, or no answer came in time; the caller wipes what it gets. Not for a selection this
// program owns: its answer would wait for the caller's own thread.
std::optional<QByteArray> x11SelectionText(const char* selection, std::chrono::milliseconds patience);
