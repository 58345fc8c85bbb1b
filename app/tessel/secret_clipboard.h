#pragma once

#include <QFuture>
#include <QImage>
#include <QString>

#include <chrono>
#include <functional>

class QMimeData;

// Copies of record text and pictures: a decrypted record is a secret, so what is copied from it
// - carries the hints that keep it out of clipboard managers' history and cloud sync (on Linux
//   "x-kde-passwordManagerHint: secret"; on Windows the formats that exclude it from clipboard
//   monitors, the clipboard history and the cloud clipboard);
// - is cleared after kSecretCopyLifetime and when the program ends (clearSecretCopies), but only
//   while the clipboard still holds that very copy: whatever another program or a later copy put
//   there stays.
inline constexpr std::chrono::milliseconds kSecretCopyLifetime = std::chrono::seconds(30);

void copySecretText(const QString& text);

// A picture's copy offers a few formats, each encoded once, off the UI thread, before it is put on
// the clipboard: PNG everywhere, and on Windows a device-independent bitmap (CF_DIB) too. Nothing is
// made when a reader asks (the toolkit's own image copy offers a dozen encodings made on request on
// the UI thread, over a hundred megabytes for a large photo). The future gives true once the copy
// is on the clipboard; false when the picture is null or a later copy, or the program's end, came
// first. `decodePicture` runs on the worker thread too, so that the pixels it gives are the encoder's
// alone and can be overwritten once encoded.
QFuture<bool> copySecretImage(std::function<QImage()> decodePicture);

// What record text puts in the primary selection (X11: text selected with the mouse, which any
// window may paste with a middle click): its plain text only, with the same hints, cleared by the
// same rules and by clearSecretSelection(). Systems without a primary selection never ask for it.
QMimeData* secretSelectionData(const QString& text);
// Clears the primary selection while it still holds our text: the text's screen is going.
void clearSecretSelection();
// Clears the clipboard and the primary selection where they still hold our copies: the program
// ends. Called when the application's root goes, which is the road both hosts take at shutdown (the
// Windows host runs its own message loop, so the toolkit never says it quits there).
void clearSecretCopies();

// A secret someone else put there (the key a user pasted from a message, say): cleared from the
// clipboard and the primary selection where one holds exactly `secret`; anything else stays.
// Another program's text is asked for with a patience of its own (X11: 250 ms, over a connection of
// our own): the toolkit's read waits five seconds for each request to a program that does not answer.
void clearIfHeld(const QString& secret);
// The same without waiting on another program: its text is asked for on a worker thread (for up to
// 2 s), and its selection cleared afterwards only if no one has taken it meanwhile.
void clearIfHeldSoon(const QString& secret);

// A shorter lifetime, for the tests.
void setSecretCopyLifetime(std::chrono::milliseconds lifetime);
