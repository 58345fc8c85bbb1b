#pragma once

#include "core/sealed_body.h"

#include <QString>

#include <functional>

class QWidget;

// Keeping a sealed copy of the document: the save dialog, proposing the body's name (the document's
// ID made safe, with the extension ".sealed", or the name of the file it was opened from), then the
// body written exactly as it came, atomically. Never the record. Remembers the folder for the next
// dialog.
class SealedCopyExport {
  public:
    // What the user is told, and whether it is a failure.
    using Note = std::function<void(const QString& text, bool failure)>;

    static constexpr const char* kExtension = "sealed";

    // The dialog opens over `screen`, and goes with it.
    void save(QWidget* screen, const tarnwell::core::SealedBody& body, const Note& note);

  private:
    void write(const QString& path, const QByteArray& bytes, const Note& note);

    QString saveFolder_; // where the last copy was saved
};
