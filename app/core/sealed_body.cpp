#include "core/sealed_body.h"

#include "core/safe_file_name.h"
#include "core/wipe.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tarnwell::core {

namespace {

constexpr qint64 kSlice = qint64{1} << 20;

Failure tooLarge(qint64 maxBytes)
{
    return Failure{FailureReason::TooLarge, 0,
                   QStringLiteral("the file is larger than %1 MiB").arg(maxBytes >> 20)};
}

} // namespace

QString sealedCopyName(const QString& documentId)
{
    return safeFileBaseName(documentId, QStringLiteral("document")) + QStringLiteral(".sealed");
}

Result<QByteArray> readSealedFile(const QString& path, qint64 maxBytes, const std::atomic<bool>& cancelled)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return Failure{FailureReason::UnreadableFile, 0, QStringLiteral("it does not exist"), path};
    }
    if (!info.isFile()) {
        return Failure{FailureReason::UnreadableFile, 0, QStringLiteral("it is not a regular file"), path};
    }
    if (info.size() > maxBytes) {
        return tooLarge(maxBytes);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Failure{FailureReason::UnreadableFile, 0, file.errorString(), path};
    }
    // Read into room of the size it has, in slices, so that a large body is never copied.
    QByteArray bytes(info.size(), Qt::Uninitialized);
    qint64 at = 0;
    const auto failed = [&bytes](Failure failure) {
        wipeAndRelease(bytes);
        return failure;
    };
    while (at < bytes.size()) {
        if (cancelled) {
            return failed(Failure{FailureReason::Cancelled});
        }
        const qint64 read = file.read(bytes.data() + at, std::min(kSlice, bytes.size() - at));
        if (read < 0) {
            return failed(Failure{FailureReason::UnreadableFile, 0, file.errorString(), path});
        }
        if (read == 0) {
            break;
        }
        at += read;
    }
    char more = 0;
    if (at < bytes.size() || file.read(&more, 1) != 0) {
        return failed(
            Failure{FailureReason::UnreadableFile, 0, QStringLiteral("it changed while it was read"), path});
    }
    return bytes;
}

} // namespace tarnwell::core
