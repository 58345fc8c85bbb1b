// Keeping what was opened: the document screen's picture saved as it came or without its
// metadata, copied by keyboard, and every copy from the screen under the clipboard rules.
#include "../picture_fixtures.h"

#include "core/picture_metadata.h"
#include "custom_code/widgets/base64_image.h"
#include "detailed_document/detailed_document_widget.h"
#include "detailed_document/whole_picture_view.h"
#include "routes.h"
#include "tessel/nav/nav.h"
#include "tessel/secret_clipboard.h"
#include "tessel/wrapping_text.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tarnwell::core;

using namespace std::chrono_literals;

namespace {

const QString kHint = QStringLiteral("x-kde-passwordManagerHint");
const QString kPng = QStringLiteral("image/png");

// The clipboard's formats; none once it is cleared.
QStringList clipboardFormats()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr ? data->formats() : QStringList();
}

QByteArray encoded(const char* format)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// A picture of four coloured quarters: red, green above; blue, yellow below.
QByteArray quarters(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = size.width() / 2, h = size.height() / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, w, h, Qt::green);
    painter.fillRect(0, h, w, h, Qt::blue);
    painter.fillRect(w, h, w, h, Qt::yellow);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes;
}

// A JPEG from Qt's encoder with an EXIF block (a place) and a comment spliced in after its header.
QByteArray photo()
{
    const QByteArray base = encoded("JPEG");
    return base.left(20) + jpegSegment(0xE1, QByteArray("Exif\0\0GPS 52.37N", 16)) +
           jpegSegment(0xFE, "taken at home") + base.mid(20);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString barText(const QWidget* screen)
{
    const auto* bar = screen->window()->findChild<QWidget*>(QStringLiteral("MessageBar"));
    const auto* text = bar != nullptr ? bar->findChild<QLabel*>(QStringLiteral("MessageBarText")) : nullptr;
    return text != nullptr ? text->text() : QString();
}

// The document screen, shown and active, with its record loaded and its picture decoded.
class DocumentPicture : public testing::Test {
  protected:
    void open(const QByteArray& picture, const QString& title = QStringLiteral("Quay: north/south"))
    {
        const QString record = QStringLiteral(R"({"uid":"p","title":"%1","imageBase64Stringed":"%2"})")
                                   .arg(title, QString::fromLatin1(picture.toBase64()));
        router->go(QStringLiteral("/explorer")); // the one document screen, as the user gets there
        router->pushNamed(QStringLiteral("DetailedDocument"),
                          {{QStringLiteral("imageBase64Stringed"), record}});
        screen = dynamic_cast<DetailedDocumentWidget*>(navigator.currentWidget());
        ASSERT_NE(screen, nullptr);
        navigator.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
        image = screen->findChild<Base64Image*>(QStringLiteral("picture"));
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return screen->loadStepDone() && !image->picture().isNull(); }, 5000));
    }

    QAction* action(const char* text) const
    {
        for (QAction* a : image->actions()) {
            if (a->text() == QString::fromUtf8(text)) {
                return a;
            }
        }
        ADD_FAILURE() << "no action " << text;
        return nullptr;
    }

    QFileDialog* dialog() const
    {
        QFileDialog* found = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            found = screen->findChild<QFileDialog*>(QStringLiteral("savePictureDialog"));
            return found != nullptr && found->isVisible();
        });
        return shown ? found : nullptr;
    }

    // Saves through the open dialog to `name` in the test's folder; the dialog's own proposal.
    QString saveAs(const QString& name)
    {
        QFileDialog* open = dialog();
        if (open == nullptr) {
            ADD_FAILURE() << "no save dialog";
            return {};
        }
        const QString proposed = QFileInfo(open->selectedFiles().value(0)).fileName();
        open->selectFile(dir.filePath(name));
        static_cast<QDialog*>(open)->accept(); // QFileDialog's own, as its Save button calls it
        QTest::qWait(20);
        return proposed;
    }

    void SetUp() override
    {
        navigator.resize(800, 500);
        navigator.show();
    }

    QTemporaryDir dir;
    QStackedWidget navigator;
    Router* router = createRouter(AppStateNotifier::instance(), &navigator);
    DetailedDocumentWidget* screen = nullptr;
    Base64Image* image = nullptr;
};

} // namespace

TEST_F(DocumentPicture, SavedAsItCameOrWithoutMetadata)
{
    const QByteArray jpeg = photo(), bmp = encoded("BMP");
    struct Case {
        const char* why;
        QByteArray picture;
        const char* how; // the key or the menu entry
        QString proposed;
        QByteArray written;
        const char* captionHas;
        const char* barHas;
    };
    const Case cases[] = {
        {"Ctrl+S: the bytes as they came", jpeg, "Ctrl+S", QStringLiteral("Quay north south.jpg"), jpeg,
         "Save Picture", "Picture saved"},
        {"without metadata", jpeg, "Save Picture Without Metadata…", QStringLiteral("Quay north south.jpg"),
         stripPictureMetadata(jpeg).bytes, "orientation", "EXIF, comment"},
        {"a format whose metadata stays", bmp, "Save Picture Without Metadata…",
         QStringLiteral("Quay north south.bmp"), bmp, "saved as it is", "JPEG, PNG and WebP only"},
    };
    int n = 0;
    for (const Case& c : cases) {
        open(c.picture);
        if (QByteArrayView(c.how) == "Ctrl+S") {
            QTest::keyClick(screen, Qt::Key_S, Qt::ControlModifier);
        } else {
            action(c.how)->trigger();
        }
        QFileDialog* shown = dialog();
        ASSERT_NE(shown, nullptr) << c.why;
        EXPECT_TRUE(shown->windowTitle().contains(QString::fromUtf8(c.captionHas)))
            << c.why << ": " << shown->windowTitle().toStdString();
        const QString name = QStringLiteral("saved%1.%2").arg(++n).arg(QFileInfo(c.proposed).suffix());
        EXPECT_EQ(saveAs(name), c.proposed) << c.why;
        EXPECT_EQ(readAll(dir.filePath(name)), c.written) << c.why;
        EXPECT_TRUE(barText(screen).contains(QString::fromUtf8(c.barHas)))
            << c.why << ": " << barText(screen).toStdString();
    }
    EXPECT_FALSE(readAll(dir.filePath(QStringLiteral("saved2.jpg"))).contains("GPS 52.37N"));
}

TEST_F(DocumentPicture, AFileThatCannotBeWrittenIsSaidInTheBar)
{
    open(encoded("PNG"), QString());
    action("Save Picture…")->trigger();
    EXPECT_EQ(saveAs(QStringLiteral("no/such/folder/p.png")), QStringLiteral("picture.png")) << "no title";
    EXPECT_TRUE(barText(screen).startsWith(QStringLiteral("Cannot save the picture: ")))
        << barText(screen).toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "nothing half-written left behind";
}

TEST_F(DocumentPicture, ReachedByKeyboardAndCopiedAsASecret)
{
    open(encoded("PNG"));
    // Tab reaches the picture, which then wears its ring and opens its menu on the menu key.
    screen->findChild<QWidget*>(QStringLiteral("back"))->setFocus();
    for (int i = 0; i < 10 && !image->hasFocus(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_TRUE(image->hasFocus());
    QTimer::singleShot(100, [] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            QStringList entries;
            for (const QAction* a : menu->actions()) {
                entries << a->text();
            }
            EXPECT_EQ(entries,
                      (QStringList{QStringLiteral("View Whole Picture"), QStringLiteral("Save Picture…"),
                                   QStringLiteral("Save Picture Without Metadata…"),
                                   QStringLiteral("Copy Picture"), QStringLiteral("Save Sealed Copy…")}));
            menu->close();
        } else {
            ADD_FAILURE() << "no menu on the menu key";
        }
    });
    // The menu key, as the platform delivers it: a keyboard context menu for the focused widget.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, image->rect().center(),
                              image->mapToGlobal(image->rect().center()));
    QApplication::sendEvent(QApplication::focusWidget(), &menuKey);
    QTest::qWait(150);

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(image, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return clipboardFormats().contains(kPng); }));
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(QImage::fromData(copied->data(kPng), "PNG").size(), QSize(40, 30));
    EXPECT_EQ(copied->data(kHint), "secret");
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return barText(screen).startsWith(QStringLiteral("Picture copied")); }));
}

// A picture's copy is its PNG and the hint, nothing made on request; it lands once encoded, unless
// a later copy or the program's end came first, and goes after its lifetime like any copy.
TEST(SecretClipboard, APictureCopyIsItsPngAloneAndLandsUnlessOvertaken)
{
    setSecretCopyLifetime(300ms);
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    picture.setPixelColor(0, 0, Qt::yellow);
    struct Case {
        const char* why;
        std::function<void()> meanwhile; // while the picture is still being decoded
        bool lands;
    };
    const Case cases[] = {
        {"nothing meanwhile", [] {}, true},
        {"a text copied meanwhile", [] { copySecretText(QStringLiteral("later")); }, false},
        {"the program ends meanwhile", [] { clearSecretCopies(); }, false},
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const Case& c : cases) {
        clipboard->clear();
        QPromise<QImage> decoding;
        decoding.start();
        const QFuture<bool> copied =
            copySecretImage([decoded = decoding.future()] { return decoded.result(); });
        c.meanwhile();
        const QString held = clipboard->text();
        decoding.addResult(picture);
        decoding.finish();
        ASSERT_TRUE(QTest::qWaitFor([&] { return copied.isFinished(); })) << c.why;
        EXPECT_EQ(copied.result(), c.lands) << c.why;
        if (!c.lands) {
            EXPECT_FALSE(clipboardFormats().contains(kPng)) << c.why;
            EXPECT_EQ(clipboard->text(), held) << c.why;
            continue;
        }
        EXPECT_EQ(clipboardFormats(), (QStringList{kPng, kHint})) << c.why;
        EXPECT_EQ(
            QImage::fromData(clipboard->mimeData()->data(kPng), "PNG").convertToFormat(picture.format()),
            picture)
            << c.why;
        EXPECT_TRUE(QTest::qWaitFor([] { return clipboardFormats().isEmpty(); })) << c.why;
    }
    setSecretCopyLifetime(kSecretCopyLifetime);
}

TEST(SecretClipboard, CopiesCarryTheHintAndOnlyOurOwnAreCleared)
{
    setSecretCopyLifetime(150ms);
    struct Case {
        const char* why;
        bool replacedMeanwhile;
    };
    for (const Case& c : {Case{"still ours", false}, Case{"replaced by someone else", true}}) {
        copySecretText(QStringLiteral("Quay 4"));
        QClipboard* clipboard = QGuiApplication::clipboard();
        EXPECT_EQ(clipboard->text(), QStringLiteral("Quay 4")) << c.why;
        EXPECT_EQ(clipboard->mimeData()->data(kHint), "secret") << c.why;
        if (c.replacedMeanwhile) {
            clipboard->setText(QStringLiteral("someone else's"));
        }
        QTest::qWait(400);
        EXPECT_EQ(clipboard->text(), c.replacedMeanwhile ? QStringLiteral("someone else's") : QString())
            << c.why;
    }
    setSecretCopyLifetime(kSecretCopyLifetime);
}

TEST_F(DocumentPicture, RecordTextCopiesAreSecretTheOpeningMarkIsNot)
{
    QGuiApplication::clipboard()->clear();
    open(encoded("PNG"), QStringLiteral("Survey"));
    // The mark the screen leaves when a record opens: plain text, nothing more.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral(" ."));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{QStringLiteral("text/plain")});

    WrappingText* title = nullptr;
    for (WrappingText* text : screen->findChildren<WrappingText*>()) {
        if (text->text() == QStringLiteral("Survey")) {
            title = text;
        }
    }
    ASSERT_NE(title, nullptr);
    title->setFocus();
    title->selectAll();
    QTest::keyClick(title, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Survey"));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(kHint), "secret");
}

TEST_F(DocumentPicture, TheWholePictureOpensOnEveryRoadAndGoesBackAsItWas)
{
    open(quarters(QSize(1600, 1200)));
    EXPECT_LT(image->picture().width(), 1600) << "decoded for its box, not at full resolution";
    const auto view = [this] { return screen->findChild<WholePictureView*>(QStringLiteral("wholePicture")); };
    const QPoint middle = image->rect().center();
    const std::pair<const char*, std::function<void()>> roads[] = {
        {"a double click", [&] { QTest::mouseDClick(image, Qt::LeftButton, {}, middle); }},
        {"Enter on the focused picture",
         [&] {
             image->setFocus();
             QTest::keyClick(image, Qt::Key_Return);
         }},
        {"Space on the focused picture",
         [&] {
             image->setFocus();
             QTest::keyClick(image, Qt::Key_Space);
         }},
        {"the menu's first entry", [&] { image->actions().value(0)->trigger(); }},
    };
    for (const auto& [why, go] : roads) {
        go();
        QPointer<WholePictureView> shown = view();
        ASSERT_NE(shown, nullptr) << why;
        EXPECT_TRUE(shown->isVisible() && shown->hasFocus()) << why;
        EXPECT_EQ(shown->geometry(), screen->rect()) << why;
        EXPECT_FALSE(image->isVisible()) << why << ": what lies under it is hidden";
        EXPECT_EQ(shown->accessibleName(), QStringLiteral("Whole picture")) << why;
        EXPECT_TRUE(shown->accessibleDescription().startsWith(QStringLiteral("Zoom: Fitted to the window")))
            << why;
        // All four quarters show, where the document screen cuts the picture to cover its half.
        const QImage frame = shown->grab().toImage();
        const QPointF centre = shown->pictureCentreOnScreen();
        const double half = 1600 * shown->zoom() / 4; // a quarter's middle, from the picture's centre
        EXPECT_EQ(frame.pixelColor((centre + QPointF(-half, -half * 0.75)).toPoint()), QColor(Qt::red))
            << why;
        EXPECT_EQ(frame.pixelColor((centre + QPointF(half, half * 0.75)).toPoint()), QColor(Qt::yellow))
            << why;

        QTest::keyClick(shown, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, 1000)) << why;
        EXPECT_EQ(navigator.currentWidget(), screen) << why << ": still on the document screen";
        EXPECT_TRUE(image->isVisible() && image->hasFocus()) << why;
    }
    // Closed twice before it goes (its back button and Escape in one turn): the first counts.
    image->actions().value(0)->trigger();
    QPointer<WholePictureView> twice = view();
    ASSERT_NE(twice, nullptr);
    Q_EMIT twice->closed();
    Q_EMIT twice->closed();
    EXPECT_TRUE(QTest::qWaitFor([&] { return twice.isNull(); }, 1000));
    EXPECT_EQ(navigator.currentWidget(), screen);
    EXPECT_TRUE(image->isVisible());
}

TEST_F(DocumentPicture, TheWholePictureZoomsAndPansByKeyboardWheelAndMouse)
{
    open(quarters(QSize(1600, 1200)));
    image->actions().value(0)->trigger();
    auto* view = screen->findChild<WholePictureView*>(QStringLiteral("wholePicture"));
    ASSERT_NE(view, nullptr);
    const double fit = view->zoom();
    EXPECT_DOUBLE_EQ(fit, 500.0 / 1200) << "fitted to the 800 x 500 window";

    QTest::keyClick(view, Qt::Key_1);
    EXPECT_DOUBLE_EQ(view->zoom(), 1);
    EXPECT_EQ(view->accessibleDescription(), QStringLiteral("Zoom: 100%"));
    const auto* level = view->findChild<QLabel*>(QStringLiteral("zoomLevel"));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->text(), QStringLiteral("100%"));
    EXPECT_EQ(level->fontInfo().family(), QStringLiteral("Inter")) << "drawn in one of the program's fonts";
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->heldPixels() == QSize(1600, 1200); }, 5000))
        << "full resolution once a zoom shows more than the document screen decoded";
    const QPointF centred = view->pictureCentreOnScreen();
    EXPECT_EQ(centred, QPointF(400, 250));
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(view->pictureCentreOnScreen(), centred - QPointF(48, 0)) << "the arrow shows more of the right";
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(400, 250));
    QTest::mouseMove(view, QPoint(430, 210));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(430, 210));
    EXPECT_EQ(view->pictureCentreOnScreen(), centred + QPointF(-48 + 30, -40)) << "dragged";
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(view, Qt::Key_Left);
    }
    EXPECT_EQ(view->pictureCentreOnScreen().x(), 800.0) << "no gap opens at the picture's left edge";

    QTest::keyClick(view, Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(view->fitted());
    EXPECT_EQ(view->pictureCentreOnScreen(), centred);
    QTest::keyClick(view, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(view->zoom(), fit * 1.25);
    QTest::keyClick(view, Qt::Key_Minus);
    QTest::keyClick(view, Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(view->zoom(), fit) << "never smaller than fitted";
    QWheelEvent wheel(QPointF(200, 125), view->mapToGlobal(QPointF(200, 125)), {}, QPoint(0, 240),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_DOUBLE_EQ(view->zoom(), fit * 1.25 * 1.25);
    EXPECT_FALSE(view->fitted());

    QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->findChild<WholePictureView*>() == nullptr; }, 1000));
    EXPECT_EQ(navigator.currentWidget(), screen);
}
