// On Linux the host is a program of our own toolkit: it makes the application object and embeds
// the view as a widget.
#include "engine_platform.h"

#include <QWidget>

void ensureApplication() {}

void releaseApplication() {}

void prepareNativeView(QWidget*) {}

void destroyView(QWidget* view)
{
    delete view;
}

QStringList fontFallbacks()
{
    return {}; // fontconfig's choice, which draws the bundled colour emoji
}
