#pragma once

#include <QColor>
#include <QString>
#include <chrono>

class QWidget;

// Shows a message bar along the bottom of `context`'s window for `duration`; a newer bar replaces
// an older one.
void showMessageBar(QWidget* context, const QString& text, QColor textColor, QColor background,
                    std::chrono::milliseconds duration);
