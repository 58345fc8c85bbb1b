// The credentials screen's second way in: a sealed file (chosen, or dropped on the screen) opened
// with the key in the Secret Key field, through the same pipe as a fetched body.
#include "explorer/explorer_widget.h"

#include "backend/api_requests/api_manager.h"
#include "core/failure_reason.h"
#include "core/unsealing.h"
#include "core/wipe.h"
#include "tessel/tessel_widget_util.h"
#include "tessel/tessel_widgets.h"

#include <QCoroFuture>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QShortcut>
#include <QStandardPaths>
#include <QtConcurrent>

using namespace tarnwell::core;

namespace {

struct OpenedFile {
    std::shared_ptr<const QByteArray> body; // wiped by whoever lets go of it last
    SharedText record;
};

// The file read (refused by its size first), unsealed as a file's body is and checked to be a
// record the document screen can show, as "Get It" checks a fetched one. Made outside the coroutine:
// GCC 12 mishandles lambda captures inside co_await expressions.
QFuture<Result<OpenedFile>> openOnPool(const QString& path, const QString& secretKey,
                                       std::shared_ptr<std::atomic<bool>> cancelled)
{
    return QtConcurrent::run([path, key = std::make_shared<QString>(secretKey),
                              cancelled = std::move(cancelled)]() -> Result<OpenedFile> {
        const auto wipeKey = qScopeGuard([&key] { wipeAndRelease(*key); });
        auto bytes = readSealedFile(path, ApiManager::kMaxBodyBytes, *cancelled);
        if (!bytes) {
            return bytes.error();
        }
        auto body = sharedWiped(std::move(*bytes));
        auto text = unsealBody(*body, BodyOrigin::File, BodyCharset::Utf8, *key);
        if (!text) {
            return text.error();
        }
        if (const auto record = checkDocumentRecord(*text); !record) {
            return record.error();
        }
        return OpenedFile{std::move(body), std::move(*text)};
    });
}

} // namespace

TsButtonWidget* ExplorerWidget::makeOpenFileButton(QWidget* card)
{
    // Pressed by the user it asks for a file; pressed by openFile it opens the file handed to it,
    // so that both show the same busy state.
    openFile_ = new TsButtonWidget(
        QStringLiteral("Open a sealed file…"),
        [this]() -> QCoro::Task<> {
            const QString path = std::exchange(fileToOpen_, QString());
            if (path.isEmpty()) {
                if (!getIt_->loading()) {
                    showOpenDialog();
                }
                return []() -> QCoro::Task<> { co_return; }();
            }
            return openSealedFile(path);
        },
        {}, true, card);
    openFile_->setObjectName(QStringLiteral("openSealedFile"));
    openFile_->setAccessibleName(QStringLiteral("Open a sealed file"));
    openFile_->setAccessibleDescription(
        QStringLiteral("Opens a sealed document kept in a file, with the key in the Secret Key field"));
    return openFile_;
}

void ExplorerWidget::setUpFileOpening(QLineEdit* documentId, QLineEdit* secretKey)
{
    new QShortcut(QKeySequence::Open, this, this, &ExplorerWidget::chooseSealedFile, Qt::WindowShortcut);
    setAcceptDrops(true);
    // The fields take dropped text as typing; a dropped file is the screen's, not a path to type.
    documentId->installEventFilter(this);
    secretKey->installEventFilter(this);
    openFolder_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void ExplorerWidget::chooseSealedFile()
{
    if (!running()) {
        showOpenDialog();
    }
}

void ExplorerWidget::showOpenDialog()
{
    if (findChild<QFileDialog*>(QStringLiteral("openSealedFileDialog"))) {
        return; // already asking
    }
    auto* dialog = new QFileDialog(this, QStringLiteral("Open a Sealed File"), openFolder_);
    dialog->setObjectName(QStringLiteral("openSealedFileDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({QStringLiteral("Sealed document (*.sealed)"), QStringLiteral("All files (*)")});
#ifndef Q_OS_WIN
    dialog->setOption(QFileDialog::DontUseNativeDialog); // the same dialog on every Linux desktop
#endif
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        openFolder_ = QFileInfo(path).absolutePath();
        openFile(path);
    });
    dialog->open();
}

void ExplorerWidget::openFile(const QString& path)
{
    if (running()) {
        return; // one document at a time
    }
    fileToOpen_ = path;
    runDetached(openFile_->press());
}

QCoro::Task<> ExplorerWidget::openSealedFile(QString path)
{
    if (getIt_->loading()) {
        co_return;
    }
    QPointer<ExplorerWidget> self(this);
    forgetFailure();
    cancelled_ = false;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    fileCancel_ = cancel;
    setBusy(true);
    const auto idle = qScopeGuard([self] {
        if (self) {
            self->setBusy(false);
            self->fileCancel_.reset();
        }
    });
    model_->clearResults();
    QString secretKey = text(model_->secretKeyController);
    QFuture<Result<OpenedFile>> opening = openOnPool(path, secretKey, cancel);
    wipeAndRelease(secretKey); // this run's copy: the field keeps its own, the task wipes its own
    Result<OpenedFile> opened = co_await opening;
    if (!self) {
        co_return;
    }
    if (!opened || cancelled_) {
        fail(opened ? Failure{FailureReason::Cancelled} : opened.error());
        co_return;
    }
    model_->decryptedText = std::move(opened->record);
    // A copy saved from the document screen is proposed under the name the file has.
    showDocument(SealedBody{std::move(opened->body), QFileInfo(path).fileName()});
}

QString ExplorerWidget::draggedFile(const QDropEvent& event) const
{
    const QMimeData* mime = event.mimeData();
    if (running() || mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1) {
        return {};
    }
    const QUrl url = mime->urls().constFirst();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

void ExplorerWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (!draggedFile(*event).isEmpty()) {
        event->acceptProposedAction();
    }
}

void ExplorerWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (!draggedFile(*event).isEmpty()) {
        event->acceptProposedAction();
    }
}

void ExplorerWidget::dropEvent(QDropEvent* event)
{
    const QString path = draggedFile(*event);
    if (path.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    openFile(path);
}

bool ExplorerWidget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        if (!draggedFile(*static_cast<QDropEvent*>(event)).isEmpty()) {
            if (event->type() == QEvent::Drop) {
                dropEvent(static_cast<QDropEvent*>(event));
            } else {
                static_cast<QDropEvent*>(event)->acceptProposedAction();
            }
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
