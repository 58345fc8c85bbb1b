#pragma once

#include <QColor>
#include <QString>
#include <chrono>

class QWidget;

// Shows a message bar along the bottom of `context`'s window for `duration`; a newer bar replaces
// an older one. A `detail` line, when given, stands under the text in a smaller size, and keeps the
// bar up longer when it needs more time to be read. Screen readers are told of the bar as an alert.
void showMessageBar(QWidget* context, const QString& text, const QString& detail, QColor textColor,
                    QColor background, std::chrono::milliseconds duration);
void showMessageBar(QWidget* context, const QString& text, QColor textColor, QColor background,
                    std::chrono::milliseconds duration);

// How long a bar with `detail` stays up: `duration`, or longer for a long line.
std::chrono::milliseconds messageBarDuration(const QString& detail, std::chrono::milliseconds duration);
