#pragma once

#include <QString>

#include <chrono>

class QImage;

// Copies of record text and pictures: a decrypted record is a secret, so what is copied from it
// - carries the hints that keep it out of clipboard managers' history and cloud sync (on Linux
//   "x-kde-passwordManagerHint: secret"; on Windows the formats that exclude it from clipboard
//   monitors, the clipboard history and the cloud clipboard);
// - is cleared after kSecretCopyLifetime and when the program quits, but only while the clipboard
//   still holds that very copy: whatever another program or a later copy put there stays.
inline constexpr std::chrono::milliseconds kSecretCopyLifetime = std::chrono::seconds(30);

void copySecretText(const QString& text);
void copySecretImage(const QImage& image);

// A shorter lifetime, for the tests.
void setSecretCopyLifetime(std::chrono::milliseconds lifetime);
