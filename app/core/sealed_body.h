#pragma once

#include "core/failure_reason.h"
#include "core/result.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <atomic>
#include <memory>

namespace tarnwell::core {

// A document's sealed body exactly as it was fetched or read from a file, kept beside its record so
// that a copy can be saved: it holds what anyone with the document's ID can fetch, never the record.
// Wiped by the holder that lets go of it last (sharedWiped, core/wipe.h).
struct SealedBody {
    std::shared_ptr<const QByteArray> bytes; // none: the record came without its body
    QString name;                            // the file name a copy is proposed under
};

// The name proposed for a sealed copy of a fetched document: its ID made a safe file name, with
// the extension ".sealed". A document opened from a file proposes that file's name instead.
QString sealedCopyName(const QString& documentId);

// A sealed file's bytes. A file larger than `maxBytes` is refused by its size before it is read,
// anything but a regular file before it is opened (a pipe or a device could keep the reader waiting
// for ever), and one whose size changes while it is read. `cancelled` is looked at between slices.
Result<QByteArray> readSealedFile(const QString& path, qint64 maxBytes, const std::atomic<bool>& cancelled);

} // namespace tarnwell::core

Q_DECLARE_METATYPE(tarnwell::core::SealedBody)
