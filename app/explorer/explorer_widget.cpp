#include "explorer/explorer_widget.h"

#include "backend/api_requests/api_calls.h"
#include "backend/api_requests/response_wipe.h"
#include "core/document_id.h"
#include "core/failure_reason.h"
#include "core/progress_text.h"
#include "core/unsealing.h"
#include "core/wipe.h"
#include "custom_code/actions/action_error.h"
#include "custom_code/actions/decrypt_string_a_e_s.h"
#include "custom_code/actions/supprime_debut_fin.h"
#include "custom_code/actions/supprime_guillemet.h"
#include "tessel/accessible_heading.h"
#include "tessel/assets.h"
#include "tessel/message_bar.h"
#include "tessel/nav/route_names.h"
#include "tessel/nav/serialization_util.h"
#include "tessel/open_trace.h"
#include "tessel/outlined_text_field.h"
#include "tessel/rounded_surface.h"
#include "tessel/secret_clipboard.h"
#include "tessel/tessel_widget_util.h"
#include "tessel/tessel_widgets.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QScopeGuard>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtConcurrent>

using namespace tarnwell::core;

using namespace std::chrono_literals;

Q_LOGGING_CATEGORY(lcExplorer, "tarnwell.explorer")

namespace {

const QColor kBackground = QColor::fromRgba(0xFF1D2428);
const QString kLogo = QStringLiteral("images/TWLGroup+(7)_(7).png");

// The heavy steps of "Get It", each run on the thread pool. They are made outside the coroutine:
// GCC 12 mishandles lambda captures and temporaries inside co_await expressions.

struct Unwrapped {
    SharedText unwrapped;
    SharedText payload;
};

// The fetched body's text without its wrapper and its lead mark, both sharing the body's buffer.
QFuture<Result<Unwrapped>> unwrapOnPool(const ApiCallResponse& response)
{
    // The task's copy is let go of when it ends, not whenever the pool drops the task, so that the
    // holder that lets go last, and wipes the body, is one on the UI thread.
    return QtConcurrent::run([held = std::make_shared<ApiCallResponse>(response)]() -> Result<Unwrapped> {
        const auto release = qScopeGuard([&held] { wipeAndRelease(*held); });
        auto body = fetchedBody(*held);
        if (!body) {
            return body.error();
        }
        return failureOf([&body] {
            SharedText unwrapped = supprimeDebutFin(*body);
            SharedText payload = supprimeGuillemet(unwrapped);
            return Unwrapped{std::move(unwrapped), std::move(payload)};
        });
    });
}

// The record's text, checked to be a record the document screen can show: anything else would open
// a screen of empty fields, a failure that looks like a success.
QFuture<Result<SharedText>> decryptOnPool(const SharedText& payload, const QString& secretKey)
{
    return QtConcurrent::run([held = std::make_shared<SharedText>(payload),
                              key = std::make_shared<QString>(secretKey)]() -> Result<SharedText> {
        auto text = failureOf([&] { return decryptStringAES(std::exchange(*held, SharedText()), *key); });
        wipeAndRelease(*key); // wiped when no one else holds it: the field keeps its own text
        if (!text) {
            return text.error();
        }
        if (const auto record = checkDocumentRecord(*text); !record) {
            return record.error(); // only looked at: the document screen reads the text again
        }
        return std::move(*text);
    });
}

} // namespace

ExplorerWidget::ExplorerWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ExplorerWidget"));
    model_ = createModel<ExplorerModel>(this, [] { return std::make_unique<ExplorerModel>(); });
    auto* documentId = new QLineEdit;
    documentId->setObjectName(QStringLiteral("documentId"));
    auto* secretKey = new QLineEdit;
    secretKey->setObjectName(QStringLiteral("secretKey"));
    secretKey->setEchoMode(QLineEdit::Password);
    if (!model_->documentIdController) {
        model_->documentIdController = documentId;
    }
    if (!model_->documentIdFocusNode) {
        model_->documentIdFocusNode = documentId;
    }
    if (!model_->secretKeyController) {
        model_->secretKeyController = secretKey;
    }
    if (!model_->secretKeyFocusNode) {
        model_->secretKeyFocusNode = secretKey;
    }

    auto* screen = new QVBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    // In a window too small for the form, the whole screen scrolls.
    auto* content = new QWidget;
    screen->addWidget(transparentScrollArea(content, this));
    auto* root = new QVBoxLayout(content);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    logo_ = new QLabel;
    logo_->setObjectName(QStringLiteral("logo"));
    logo_->setAccessibleName(QStringLiteral("Tarnwell logo"));
    logo_->setFixedSize(200, 200);
    root->addWidget(logo_, 0, Qt::AlignHCenter | Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(0);
    column->addStretch();
    // A child of the content before the form's card, so that screen readers read it first.
    heading_ = new QLabel(QStringLiteral("Enter Your Credentials"), content);
    markAsHeading(heading_);
    heading_->setAlignment(Qt::AlignCenter);
    heading_->setWordWrap(true);
    column->addWidget(heading_);
    column->addSpacing(32);

    column->addLayout(buildCard(content, documentId, secretKey));
    column->addStretch();
    root->addLayout(column, 1);

    setUpKeyboard(documentId, secretKey);
    setUpFileOpening(documentId, secretKey);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [this] { clearPastedKey(true); });
    rebuild();
}

QLayout* ExplorerWidget::buildCard(QWidget* content, QLineEdit* documentId, QLineEdit* secretKey)
{
    auto* card = new RoundedSurface(kBackground, 12, QColor::fromRgba(0x1A000000), 4, content);
    auto* form = new QVBoxLayout(card);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    documentIdField_ = new OutlinedTextField(QStringLiteral("Document ID"),
                                             QStringLiteral("Enter your document ID"), documentId, card);
    secretKeyField_ = new OutlinedTextField(QStringLiteral("Secret Key"),
                                            QStringLiteral("Enter your secret key"), secretKey, card);
    getIt_ = new TsButtonWidget(
        QStringLiteral("Get It"), [this] { return getIt(); }, {}, true, card);
    getIt_->setObjectName(QStringLiteral("getIt"));
    QList<QWidget*> controls{documentIdField_, secretKeyField_, getIt_};
    for (QWidget* control : divide<QWidget*>(controls, nullptr)) {
        if (control == nullptr) {
            form->addSpacing(20);
        } else {
            form->addWidget(control);
        }
    }
    progress_ = new QLabel(card);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setAlignment(Qt::AlignCenter);
    progress_->hide();
    form->addSpacing(4);
    form->addWidget(progress_);
    form->addSpacing(4);
    form->addWidget(makeOpenFileButton(card), 0, Qt::AlignHCenter);
    auto* cardRow = new QHBoxLayout;
    cardRow->setContentsMargins(24, 0, 24, 0);
    cardRow->addWidget(card);
    return cardRow;
}

void ExplorerWidget::setUpKeyboard(QLineEdit* documentId, QLineEdit* secretKey)
{
    // Enter moves from the ID to the key, and from the key ends editing; it never fetches.
    connect(documentId, &QLineEdit::returnPressed, secretKey, [secretKey] { secretKey->setFocus(); });
    connect(secretKey, &QLineEdit::returnPressed, secretKey, [secretKey] { secretKey->clearFocus(); });
    // A failure described on a field holds until the field is edited or "Get It" runs again.
    for (QLineEdit* field : {documentId, secretKey}) {
        connect(field, &QLineEdit::textEdited, field,
                [field] { field->setAccessibleDescription(QString()); });
    }
    setTabOrder(documentId, secretKey);
    setTabOrder(secretKey, getIt_);
    setTabOrder(getIt_, openFile_);
    setFocusProxy(documentId);

    // A way out of a fetch that takes too long: Escape calls it off, wherever the focus is, or with
    // none at all (Enter in the key field releases it, and a click on "Get It" does not take it).
    cancel_ = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &ExplorerWidget::cancelGetIt,
                            Qt::WindowShortcut);
    cancel_->setEnabled(false);
}

// Also the road the program's end takes on every host: a key pasted from elsewhere leaves the
// clipboard with the screen.
ExplorerWidget::~ExplorerWidget()
{
    clearPastedKey(true);
}

void ExplorerWidget::showEvent(QShowEvent*)
{
    // Back from the document screen: nothing reads the last run's results any more, and they hold
    // the body and the record.
    if (!running()) {
        model_->clearResults();
    }
    if (model_->documentIdFocusNode && !model_->documentIdFocusNode->hasFocus() && !focusWidget()) {
        model_->documentIdFocusNode->setFocus();
    }
}

void ExplorerWidget::rebuild()
{
    const auto theme = TesselTheme::of(this);
    logo_->setPixmap(coverPixmap(kLogo, QSizeF(200, 200), 8, devicePixelRatioF()));
    applyTextStyle(heading_,
                   theme->headlineMedium().override(QStringLiteral("Inter Tight"), theme->info(), {}, 700));
    applyTextStyle(progress_, theme->labelMedium().override(QStringLiteral("Inter"), theme->info()));

    const OutlinedTextField::Look look{
        TextStyle{QStringLiteral("Inter"), 14, 400, theme->info()},
        theme->labelLarge().override(QStringLiteral("Inter"), theme->accent4()),
        theme->alternate(),
        theme->primary(),
    };
    documentIdField_->setLook(look);
    secretKeyField_->setLook(look);

    TsButtonOptions options;
    options.textStyle = theme->titleSmall().override(QStringLiteral("Inter Tight"), theme->info());
    options.elevation = 0;
    options.height = 50;
    options.insets = QMargins(8, 8, 8, 8);
    options.color = theme->primary();
    options.borderRadius = 8;
    options.borderColor = Qt::transparent;
    getIt_->setOptions(options);

    // A text button: the label alone, lit under the pointer like the others.
    TsButtonOptions textButton;
    textButton.textStyle = theme->labelLarge().override(QStringLiteral("Inter"), theme->info(), 14, 500);
    textButton.height = 36;
    textButton.width = QFontMetricsF(textButton.textStyle.font()).horizontalAdvance(openFile_->text()) + 32;
    textButton.insets = QMargins(8, 4, 8, 4);
    textButton.color = Qt::transparent;
    textButton.borderRadius = 8;
    openFile_->setOptions(textButton);
    update();
}

void ExplorerWidget::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kBackground);
}

void ExplorerWidget::mousePressEvent(QMouseEvent*)
{
    releaseFocus(this); // a tap that no control took
}

void ExplorerWidget::showError(const Failure& failure)
{
    const auto theme = TesselTheme::of(this);
    showMessageBar(this, QStringLiteral("Error"), failureLine(failure), theme->primaryText(), theme->error(),
                   4s);
}

void ExplorerWidget::cancelGetIt()
{
    cancelled_ = true;
    ApiManager::instance().cancelRunning();
    if (fileCancel_) {
        *fileCancel_ = true;
    }
}

void ExplorerWidget::clearPastedKey(bool atQuit)
{
    QString key = text(model_->secretKeyController);
    if (atQuit) {
        clearIfHeld(key);
    } else {
        clearIfHeldSoon(key);
    }
    wipeAndRelease(key);
}

void ExplorerWidget::forgetKey()
{
    if (running()) {
        cancelGetIt();
    }
    clearPastedKey();
    if (model_->secretKeyController) {
        model_->secretKeyController->clear();
    }
}

void ExplorerWidget::setBusy(bool busy)
{
    cancel_->setEnabled(busy);
    progress_->hide();
    ApiManager::ProgressObserver observer;
    if (busy) {
        observer = [self = QPointer<ExplorerWidget>(this)](qint64 received, qint64 total) {
            if (self && total > kProgressShownFrom) {
                self->progress_->setText(progressText(received, total));
                self->progress_->show();
            }
        };
    }
    ApiManager::instance().setProgressObserver(std::move(observer));
}

void ExplorerWidget::fail(const Failure& failure)
{
    model_->clearResults(); // nothing of a body that could not be opened is kept
    if (failure.reason != FailureReason::Cancelled && !cancelled_) {
        qCWarning(lcExplorer).noquote() << "the document was not opened:" << failureLineWithDetail(failure);
        showError(failure);
        // The focus goes where the user will act: the key for a key that failed, the ID for an
        // unknown one, "Get It" to try again otherwise.
        QWidget* next = openFile_->loading() ? openFile_ : getIt_;
        if (failure.reason == FailureReason::WrongKey || failure.reason == FailureReason::UnusableKey) {
            next = model_->secretKeyFocusNode;
        } else if (failure.reason == FailureReason::NoSuchDocument) {
            next = model_->documentIdFocusNode;
        }
        if (next != nullptr) {
            // The field that takes the focus says why, as a form on the web does: a screen reader
            // reads the description with the focus (and the bar as it shows).
            next->setAccessibleDescription(failureLine(failure));
            next->setFocus(Qt::OtherFocusReason);
        }
    }
    safeSetState(this);
}

void ExplorerWidget::forgetFailure()
{
    const QList<QWidget*> controls{documentIdField_->editor(), secretKeyField_->editor(), getIt_, openFile_};
    for (QWidget* control : controls) {
        control->setAccessibleDescription(QString());
    }
}

bool ExplorerWidget::running() const
{
    return getIt_->loading() || openFile_->loading();
}

void ExplorerWidget::showDocument(SealedBody body)
{
    const QueryParameters params = withoutNulls(
        {{routes::kRecordParameter, serializeParam(QVariant::fromValue(*model_->decryptedText))}});
    clearPastedKey(); // the key did its work: a copy of it on the clipboard is no use any more
    if (Router* router = Router::of(this)) {
        router->pushNamed(routes::kDetailedDocument, params,
                          {{routes::kSealedBodyExtra, QVariant::fromValue(std::move(body))}});
        traceOpen("document screen pushed");
    }
    safeSetState(this);
}

QCoro::Task<> ExplorerWidget::getIt()
{
    if (openFile_->loading()) {
        co_return; // one document at a time
    }
    QPointer<ExplorerWidget> self(this);
    traceOpenStart();
    forgetFailure();
    cancelled_ = false;
    setBusy(true);
    const auto idle = qScopeGuard([self] {
        if (self) {
            self->setBusy(false);
        }
    });
    const QString documentId = text(model_->documentIdController);
    QCoro::Task<ApiCallResponse> fetching = GetDataAkordCall::call(documentId);
    ApiCallResponse response = co_await fetching;
    traceOpen("body fetched");
    // Whichever lets go of the body last, this run or the model, wipes it.
    const auto releaseResponse = qScopeGuard([&response] { wipeAndRelease(response); });
    // Each result is awaited into a local and stored only once the screen is known to be still
    // there: the model goes with the screen.
    if (!self) {
        co_return;
    }
    model_->clearResults();
    model_->fetchResult = response;
    QFuture<Result<Unwrapped>> unwrapping = unwrapOnPool(response);
    Result<Unwrapped> body = co_await unwrapping;
    traceOpen("body unwrapped");
    if (!self) {
        co_return;
    }
    if (!body || cancelled_) {
        fail(body ? Failure{FailureReason::Cancelled} : body.error());
        co_return;
    }
    model_->unwrappedText = body->unwrapped;
    model_->payloadText = body->payload;
    QString secretKey = text(model_->secretKeyController); // read only now: later edits count
    QFuture<Result<SharedText>> decrypting = decryptOnPool(body->payload, secretKey);
    wipeAndRelease(secretKey); // this run's copy: the field's own text stays, the task's goes with it
    Result<SharedText> record = co_await decrypting;
    traceOpen("record decrypted and checked");
    if (!self) {
        co_return;
    }
    if (!record || cancelled_) {
        fail(record ? Failure{FailureReason::Cancelled} : record.error());
        co_return;
    }
    model_->decryptedText = std::move(*record);
    const auto& raw = response.rawResponse();
    // A pasted link proposes the ID it names, not the link.
    showDocument(SealedBody{raw ? sharedWiped(raw->body) : nullptr,
                            sealedCopyName(documentIdFromText(documentId, storageServiceOrigin()))});
}
