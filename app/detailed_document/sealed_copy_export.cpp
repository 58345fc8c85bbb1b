#include "detailed_document/sealed_copy_export.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

using namespace tarnwell::core;

void SealedCopyExport::save(QWidget* screen, const SealedBody& body, const Note& note)
{
    if (!body.bytes) {
        note(QStringLiteral("There is no sealed text to save"), true);
        return;
    }
    if (saveFolder_.isEmpty()) {
        saveFolder_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    const QString extension = QString::fromLatin1(kExtension);
    auto* dialog =
        new QFileDialog(screen, QStringLiteral("Save Sealed Copy"), QDir(saveFolder_).filePath(body.name));
    dialog->setObjectName(QStringLiteral("saveSealedCopyDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(
        {QStringLiteral("Sealed document (*.%1)").arg(extension), QStringLiteral("All files (*)")});
    dialog->setDefaultSuffix(extension);
#ifndef Q_OS_WIN
    dialog->setOption(QFileDialog::DontUseNativeDialog); // the same dialog on every Linux desktop
#endif
    // The body is held by the dialog's connection and let go of with the dialog, which goes with
    // the screen that owns this export.
    QObject::connect(dialog, &QFileDialog::fileSelected, screen,
                     [this, bytes = body.bytes, note](const QString& path) { write(path, *bytes, note); });
    dialog->open();
}

void SealedCopyExport::write(const QString& path, const QByteArray& bytes, const Note& note)
{
    // Written beside the target and renamed over it: a failure leaves no half-written file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        note(QStringLiteral("Cannot save the sealed copy: %1").arg(file.errorString()), true);
        return;
    }
    saveFolder_ = QFileInfo(path).absolutePath();
    note(QStringLiteral("Sealed copy saved"), false);
}
