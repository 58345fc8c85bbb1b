#pragma once

// What the engine does differently per platform.

#include <QStringList>

class QWidget;

// The toolkit's application object: a host of our own toolkit has made it already; a native
// host has not, and then the engine makes it on the host's thread, whose message loop drives it.
void ensureApplication();
// Ends the application object the engine made, if any, once the last view is gone.
void releaseApplication();

// Makes the view's native window ready for the host to embed, before the view is sized.
void prepareNativeView(QWidget* view);
// Destroys the view and whatever native window was made for it.
void destroyView(QWidget* view);

// The families tried first for a character the bundled fonts lack, ahead of the toolkit's own
// choice.
QStringList fontFallbacks();
