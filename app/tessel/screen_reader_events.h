#pragma once

// Two rules that keep what a screen reader on the AT-SPI bus speaks in step with the focus. Each is
// installed once; later calls do nothing, and so do calls on Windows and macOS.

// A text reports its caret as it is given its text, and a line edit as it takes the focus, before
// the focus event: a screen reader that reads the caret event first takes the text for the focus
// already spoken and says nothing when the focus arrives. Once this is installed, the caret events
// of a widget the focus has not reached (by its last focus event) are dropped; after its focus
// event, its caret events go on as before. Description changes are dropped too: the bridge sends
// the object instead of the text, which a screen reader cannot speak; a new description is read
// when its object next takes the focus.
void sendCaretEventsAfterFocus();

// A screen reader echoes each key it hears by what its own focus is at that moment, and its focus
// follows the program's a moment late: the first characters of a key typed right after Enter or Tab
// into the Secret Key field were spoken as if typed in the Document ID field. Once this is
// installed, the typed characters of a field that masks its text go straight to the field and never
// to the screen reader's key listeners (the field's masked text events still tell it that something
// was typed); its other keys, and any key while the screen reader's own modifier (Insert, Caps Lock)
// is held, reach the screen reader as before, so that its commands work in such a field too.
void keepSecretKeysFromScreenReaders();
