#include "detailed_document/detailed_document_widget.h"

#include "core/large_buffers.h"
#include "core/wipe.h"
#include "custom_code/widgets/base64_image.h"
#include "detailed_document/picture_export.h"
#include "detailed_document/record_loading.h"
#include "detailed_document/whole_picture_view.h"
#include "tessel/assets.h"
#include "tessel/message_bar.h"
#include "tessel/open_trace.h"
#include "tessel/rounded_surface.h"
#include "tessel/secret_clipboard.h"
#include "tessel/shown_text_wipe.h"
#include "tessel/tessel_icon_button.h"
#include "tessel/tessel_util.h"
#include "tessel/tessel_widget_util.h"
#include "tessel/wrapping_text.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QCoroFuture>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScrollArea>
#include <QShortcut>
#include <QStandardPaths>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <chrono>
#include <stdexcept>

using namespace tarnwell::core;

using namespace std::chrono_literals;

namespace {

const QColor kBackground = QColor::fromRgba(0xFF1A2229);
const QColor kLocationColor = QColor::fromRgba(0xFF606A85);
const QString kLogo = QStringLiteral("images/TWLGroup+(7)_(7).png");
const QString kLocationIcon = QStringLiteral("images/locationIcon.png");
const QString kOutfit = QStringLiteral("Outfit");
const QString kClipboardText = QStringLiteral(" .");

// The data panel's background: the theme's primary colour at the top, black from the middle down.
class GradientPanel : public QWidget {
  public:
    explicit GradientPanel(QWidget* parent) : QWidget(parent) {}
    void setTopColor(QColor top)
    {
        top_ = top;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, top_);
        gradient.setColorAt(0.5, Qt::black);
        gradient.setColorAt(1, Qt::black);
        QPainter(this).fillRect(rect(), gradient);
    }

  private:
    QColor top_;
};

// The location card and the "Show Document" bar are raised a little more than the form's card.
const QColor kRaisedShadow(0, 0, 0, 0x40);

} // namespace

DetailedDocumentWidget::DetailedDocumentWidget(std::optional<SharedText> imageBase64Stringed,
                                               SealedBody sealedBody, QWidget* parent)
    : QWidget(parent), imageBase64Stringed_(std::move(imageBase64Stringed)),
      sealedBody_(std::move(sealedBody))
{
    setObjectName(QStringLiteral("DetailedDocumentWidget"));
    model_ =
        createModel<DetailedDocumentModel>(this, [] { return std::make_unique<DetailedDocumentModel>(); });

    QVBoxLayout* column = buildPanel();
    QWidget* content = column->parentWidget(); // the scrolled widget the column lays out
    buildHeaderRow(content, column);
    buildTexts(content, column);
    buildLocationCard(content, column);
    buildShowDocumentBar(content, column);
    buildPicture();
    setUpTextMenus();
    setUpKeyboard();
    showRecordTexts();
    rebuild();
    // The load step runs once, right after the first frame.
    QTimer::singleShot(0, this, [this] { runDetached(loadStep()); });
}

QVBoxLayout* DetailedDocumentWidget::buildPanel()
{
    panel_ = new GradientPanel(this);
    auto* panelLayout = new QVBoxLayout(panel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    // What does not fit the panel (a long description, a small window) scrolls; nothing is cut.
    auto* content = new QWidget;
    scroll_ = transparentScrollArea(content, panel_);
    scroll_->setObjectName(QStringLiteral("dataPanel"));
    panelLayout->addWidget(scroll_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    return column;
}

void DetailedDocumentWidget::buildHeaderRow(QWidget* content, QVBoxLayout* column)
{
    auto* top = new QHBoxLayout;
    back_ = new TesselIconButton(
        {IconGlyph::ArrowBackRounded, 24, Qt::white}, 20, 40, Qt::transparent, QColor(255, 255, 255, 90), 1,
        false,
        [this]() -> QCoro::Task<> {
            safePop(this);
            co_return;
        },
        content);
    back_->setObjectName(QStringLiteral("back"));
    back_->setAccessibleName(QStringLiteral("Back"));
    logo_ = new QLabel(content);
    logo_->setObjectName(QStringLiteral("logo"));
    logo_->setAccessibleName(QStringLiteral("Tarnwell logo"));
    logo_->setFixedSize(125, 56);
    top->setSpacing(0);
    top->addWidget(back_, 0, Qt::AlignVCenter);
    top->addWidget(logo_, 1, Qt::AlignCenter); // centred in the rest of the row
    column->addLayout(top);
    column->addStretch();
}

void DetailedDocumentWidget::buildTexts(QWidget* content, QVBoxLayout* column)
{
    title_ = new WrappingText(content);
    createdTime_ = new WrappingText(content);
    description_ = new WrappingText(content);
    for (WrappingText* text : {title_, createdTime_, description_}) {
        column->addWidget(text);
    }
}

void DetailedDocumentWidget::buildLocationCard(QWidget* content, QVBoxLayout* column)
{
    auto* card = new RoundedSurface(Qt::white, 12, kRaisedShadow, 6, content);
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(12, 12, 12, 12);
    cardRow->setSpacing(8);
    locationIcon_ = new QLabel(card);
    locationIcon_->setFixedSize(44, 44);
    locationIcon_->setAccessibleName(QStringLiteral("Location pin"));
    cardRow->addWidget(locationIcon_, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addStretch();
    cardTime_ = new WrappingText(card);
    cardLocation_ = new WrappingText(card);
    lines->addWidget(cardTime_);
    lines->addWidget(cardLocation_);
    lines->addStretch();
    cardRow->addLayout(lines, 1);
    column->addSpacing(8);
    column->addWidget(card);
}

void DetailedDocumentWidget::buildShowDocumentBar(QWidget* content, QVBoxLayout* column)
{
    auto* bar = new RoundedSurface(QColor::fromRgba(0xFF4B39EF), 12, kRaisedShadow, 6, content);
    bar->setObjectName(QStringLiteral("showDocumentBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 12, 12, 12);
    showDocument_ = new QLabel(QStringLiteral("Show Document"), bar);
    showDocument_->setWordWrap(true);
    showDocument_->setAlignment(Qt::AlignCenter);
    barLayout->addWidget(showDocument_);
    column->addSpacing(8);
    column->addWidget(bar);
}

void DetailedDocumentWidget::buildPicture()
{
    // No picture text until the record is there: the first frame decodes nothing.
    picture_ = new Base64Image(0, 0, this);
    picture_->setObjectName(QStringLiteral("picture"));
    picture_->setAccessibleName(QStringLiteral("Document picture"));
    // The picture's menu (right click, or the menu key on the focused picture); Ctrl+S and
    // Ctrl+Shift+C work anywhere on the screen. A double click, Enter or Space on the focused
    // picture, or the menu's first entry show the whole picture.
    const auto action = [this](const QString& text, QKeySequence keys, auto slot) {
        auto* a = new QAction(text, this);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        a->setEnabled(false); // until there is a picture
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        picture_->addAction(a);
        return a;
    };
    viewWholePicture_ = action(QStringLiteral("View Whole Picture"), {}, [this] { viewWholePicture(); });
    savePicture_ =
        action(QStringLiteral("Save Picture…"), QKeySequence::Save, [this] { savePicture(false); });
    saveWithoutMetadata_ =
        action(QStringLiteral("Save Picture Without Metadata…"), {}, [this] { savePicture(true); });
    copyPicture_ = action(QStringLiteral("Copy Picture"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
                          [this] { copyPicture(); });
    // The sealed copy needs no picture, only the body the record came with.
    saveSealedCopy_ = action(QStringLiteral("Save Sealed Copy…"),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] { saveSealedCopy(); });
    saveSealedCopy_->setEnabled(sealedBody_.bytes != nullptr);
    // The menu opens with its first entry chosen, so that a screen reader, which follows the
    // chosen entry, speaks the menu as it opens.
    picture_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(picture_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* menu = new QMenu(this);
        menu->setAccessibleName(QStringLiteral("Picture menu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addActions(picture_->actions());
        menu->popup(picture_->mapToGlobal(at));
        for (QAction* entry : menu->actions()) {
            if (entry->isEnabled()) {
                menu->setActiveAction(entry);
                break;
            }
        }
    });
    picture_->installEventFilter(this);
    connect(picture_, &Base64Image::pictureDecoded, this, [this] {
        const bool shown = !picture_->picture().isNull();
        for (QAction* a : {viewWholePicture_, savePicture_, saveWithoutMetadata_, copyPicture_}) {
            a->setEnabled(shown);
        }
    });
}

void DetailedDocumentWidget::setUpTextMenus()
{
    // Copies of the record's texts go through the clipboard rules of secrets (copySecretText).
    for (WrappingText* text : {title_, createdTime_, description_, cardTime_, cardLocation_}) {
        text->installEventFilter(this);
        text->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(text, &QWidget::customContextMenuRequested, this, [this, text](const QPoint& at) {
            QMenu menu(this);
            QAction* copy = menu.addAction(QStringLiteral("Copy"));
            copy->setShortcut(QKeySequence::Copy);
            copy->setEnabled(text->textCursor().hasSelection());
            connect(copy, &QAction::triggered, text,
                    [text] { copySecretText(text->textCursor().selection().toPlainText()); });
            QAction* selectAll = menu.addAction(QStringLiteral("Select All"));
            selectAll->setShortcut(QKeySequence::SelectAll);
            connect(selectAll, &QAction::triggered, text, &QTextEdit::selectAll);
            menu.exec(text->viewport()->mapToGlobal(at));
        });
    }
}

void DetailedDocumentWidget::setUpKeyboard()
{
    // Screen readers name each text by what it is; Tab reaches each one (wearing a ring then).
    const std::pair<WrappingText*, const char*> named[] = {{title_, "Title"},
                                                           {createdTime_, "Created"},
                                                           {description_, "Description"},
                                                           {cardTime_, "Location card: created"},
                                                           {cardLocation_, "Location card: place"}};
    QWidget* previous = back_;
    for (const auto& [text, name] : named) {
        text->setAccessibleName(QString::fromLatin1(name));
        // Its viewport takes the focus state of the text (its focus proxy): it is named the same.
        text->viewport()->setAccessibleName(QString::fromLatin1(name));
        text->setReachableByTab(true);
        if (text == title_) {
            text->setAccessibleDescription(QStringLiteral("Document screen"));
        }
        setTabOrder(previous, text);
        previous = text;
    }
    // Then the panel, whose keys scroll it, then the picture.
    scroll_->setFocusPolicy(Qt::TabFocus);
    scroll_->setAccessibleName(QStringLiteral("Document details"));
    setTabOrder(previous, scroll_);
    setTabOrder(scroll_, picture_);
    // Back by keyboard, as the back button goes.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
        backShortcuts_.push_back(new QShortcut(
            keys, this, this, [this] { safePop(this); }, Qt::WindowShortcut)); // also with no focus
    }
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QStringLiteral("Document")); // the screen, focused by a click on its background
}

DetailedDocumentWidget::~DetailedDocumentWidget()
{
    // The record itself is wiped by its last holder (sharedWiped), the texts shown from it here.
    for (WrappingText* text : {title_, createdTime_, description_, cardTime_, cardLocation_}) {
        wipeShownText(text);
    }
    clearSecretSelection(); // a selected text must not outlive its screen
    // Once the record and its picture are freed, with everything else of this screen.
    QTimer::singleShot(0, &releaseFreedMemory);
}

void DetailedDocumentWidget::showRecordTexts()
{
    // Set once per record, not at each rebuild: every copy made on the way is wiped.
    const Json* record = model_->documentRecord.get();
    const auto show = [record](WrappingText* widget, const char* path) {
        std::string utf8 = textFormUtf8(getJsonField(record, path));
        QString text = QString::fromUtf8(utf8);
        wipeAndRelease(utf8);
        widget->setText(text);
        wipeAndRelease(text);
    };
    show(title_, "$.title");
    show(createdTime_, "$.createdTime");
    show(description_, "$.description");
    show(cardTime_, "$.createdTime");
    show(cardLocation_, "$.location");
}

QCoro::Task<> DetailedDocumentWidget::loadStep()
{
    QPointer<DetailedDocumentWidget> self(this);
    if (!imageBase64Stringed_) {
        loadStepDone_ = true;
        throw std::invalid_argument("the document screen was opened without a record");
    }
    LoadedRecord loaded;
    try {
        traceOpen("load step begins");
        QFuture<LoadedRecord> parsing = loadRecordOnPool(*imageBase64Stringed_);
        loaded = co_await parsing;
        traceOpen("record parsed");
    } catch (...) {
        if (self) {
            self->loadStepDone_ = true;
        }
        throw;
    }
    QGuiApplication::clipboard()->setText(kClipboardText);
    if (!self) {
        co_return; // the screen went while parsing: nothing left to show
    }
    model_->documentRecord = std::move(loaded.record);
    pictureText_ = std::move(loaded.pictureText);
    pictureOwner_ = std::move(loaded.pictureOwner);
    recordShown_ = true;
    showRecordTexts();
    traceOpen("texts shown");
    loadStepDone_ = true;
    safeSetState(this);
    // The screen has opened: the focus goes to the title once it holds its text, and a screen
    // reader reads the title with the screen's name.
    title_->setFocus(Qt::OtherFocusReason);
}

void DetailedDocumentWidget::rebuild()
{
    const auto theme = TesselTheme::of(this);
    static_cast<GradientPanel*>(panel_)->setTopColor(theme->primary());
    logo_->setPixmap(coverPixmap(kLogo, QSizeF(125, 56.3), 8, devicePixelRatioF()));
    // The icon 2 pixels in from the circle's edge, clipped to a circle.
    locationIcon_->setPixmap(coverPixmap(kLocationIcon, QSizeF(40, 40), 20, devicePixelRatioF(), 2));

    applyTextStyle(title_, theme->displaySmall().override(kOutfit, theme->info(), 36, 600));
    applyTextStyle(createdTime_, theme->headlineMedium().override(kOutfit, theme->info(), 24, 500));
    applyTextStyle(description_, theme->labelMedium().override(kOutfit, theme->info(), 14, 500));
    applyTextStyle(cardTime_, theme->bodyLarge().override(QStringLiteral("Plus Jakarta Sans"),
                                                          theme->secondaryText(), 16, 600));
    applyTextStyle(cardLocation_, theme->labelMedium().override(kOutfit, kLocationColor, 14, 500));
    applyTextStyle(showDocument_,
                   theme->bodyMedium().override(QStringLiteral("Inter"), theme->info(), 16, 500));

    if (recordShown_) {
        picture_->rebuild(width() - width() / 2, height(), pictureText_, pictureOwner_);
    } else {
        picture_->setBoxSize(width() - width() / 2, height());
    }
    picture_->move(width() / 2, 0);
    update();
}

void DetailedDocumentWidget::resizeEvent(QResizeEvent*)
{
    // The panel takes the start half and the picture the end half, whatever the window's size.
    panel_->setGeometry(0, 0, width() / 2, height());
    rebuild();
    if (wholePicture_) {
        wholePicture_->setGeometry(rect());
    }
}

void DetailedDocumentWidget::paintEvent(QPaintEvent*)
{
    if (!recordShown_) {
        traceOpen("document screen painted, without its record");
    }
    QPainter(this).fillRect(rect(), kBackground);
}

void DetailedDocumentWidget::mousePressEvent(QMouseEvent*)
{
    releaseFocus(this);
}

bool DetailedDocumentWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == picture_) {
        const bool doubleClick = event->type() == QEvent::MouseButtonDblClick &&
                                 static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        const int key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event)->key() : 0;
        if (doubleClick || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            viewWholePicture();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    // Ctrl+C on a selected record text: the text's own copy would skip the clipboard rules.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        const QTextCursor cursor = static_cast<WrappingText*>(watched)->textCursor();
        if (cursor.hasSelection()) {
            copySecretText(cursor.selection().toPlainText());
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DetailedDocumentWidget::showNote(const QString& text, bool failure)
{
    const auto theme = TesselTheme::of(this);
    showMessageBar(this, text, failure ? theme->primaryText() : theme->info(),
                   failure ? theme->error() : theme->primary(), failure ? 6s : 4s);
}

void DetailedDocumentWidget::savePicture(bool withoutMetadata)
{
    std::optional<QByteArray> bytes = picture_->pictureBytes();
    if (!bytes || picture_->picture().isNull()) {
        if (bytes) {
            wipeAndRelease(*bytes);
        }
        showNote(QStringLiteral("There is no picture to save"), true);
        return;
    }
    const JsonField title = getJsonField(model_->documentRecord.get(), "$.title");
    pictureExport_.save(this, std::move(*bytes),
                        title.value() != nullptr && title.value()->is_string() ? textForm(title) : QString(),
                        withoutMetadata,
                        [this](const QString& text, bool failure) { showNote(text, failure); });
}

void DetailedDocumentWidget::viewWholePicture()
{
    if (picture_->picture().isNull() || wholePicture_) {
        return;
    }
    auto* view = new WholePictureView(
        picture_->picture(), picture_->fullSize(),
        [picture = QPointer<Base64Image>(picture_)] {
            return picture ? picture->decodeFullPicture() : QtFuture::makeReadyFuture(QImage());
        },
        kBackground, this);
    wholePicture_ = view;
    // Over the whole screen; what lies under it is hidden, so that neither Tab nor a screen
    // reader reaches it, and shows again as it was.
    view->setGeometry(rect());
    view->show();
    view->raise();
    view->setFocus(Qt::OtherFocusReason);
    panel_->hide();
    picture_->hide();
    for (QShortcut* shortcut : backShortcuts_) {
        shortcut->setEnabled(false); // Escape and Alt+Left close the view, not the screen
    }
    connect(view, &WholePictureView::closed, this, [this, view] {
        if (wholePicture_ != view) {
            return; // closed twice before it went
        }
        view->hide();
        view->deleteLater(); // its pixels are overwritten as it goes
        wholePicture_ = nullptr;
        for (QShortcut* shortcut : backShortcuts_) {
            shortcut->setEnabled(true);
        }
        panel_->show();
        picture_->show();
        picture_->setFocus(Qt::OtherFocusReason);
    });
}

void DetailedDocumentWidget::copyPicture()
{
    if (picture_->picture().isNull()) {
        showNote(QStringLiteral("There is no picture to copy"), true);
        return;
    }
    // Decoded and encoded off the UI thread; said once it is on the clipboard.
    copySecretImage(picture_->fullPictureDecoder()).then(this, [this](bool copied) {
        if (copied) {
            showNote(QStringLiteral("Picture copied; the clipboard is cleared in 30 seconds"), false);
        }
    });
}

void DetailedDocumentWidget::saveSealedCopy()
{
    sealedCopyExport_.save(this, sealedBody_,
                           [this](const QString& text, bool failure) { showNote(text, failure); });
}
