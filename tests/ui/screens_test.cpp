// Both screens, with the credentials screen fetching from a real local storage service.
#include "../cli_runner.h"
#include "../service/fixture_server.h"
#include "../service/serve_process.h"

#include "core/aes_cbc.h"
#include "core/sealing.h"
#include "detailed_document/detailed_document_widget.h"
#include "explorer/explorer_widget.h"
#include "routes.h"
#include "tessel/nav/nav.h"
#include "tessel/tessel_widgets.h"
#include "tessel/wrapping_text.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>

using namespace tarnwell::core;

using namespace std::chrono_literals;

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QStringList labelTexts(const QWidget* screen)
{
    QStringList texts;
    for (const QLabel* label : screen->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            texts << label->text();
        }
    }
    for (const WrappingText* text : screen->findChildren<WrappingText*>()) {
        texts << text->text();
    }
    return texts;
}

class Screens : public testing::Test {
  protected:
    void SetUp() override
    {
        navigator.resize(1280, 720);
        navigator.show();
        root = dir.filePath(QStringLiteral("root"));
        QDir().mkpath(root);
        writeFile(dir.filePath(QStringLiteral("key")), "s3cret\n");
        writeFile(dir.filePath(QStringLiteral("record.json")), kRecord);
        writeFile(
            root + QStringLiteral("/doc"),
            runTarnwell({QStringLiteral("seal"), QStringLiteral("--key-file"),
                         dir.filePath(QStringLiteral("key")), dir.filePath(QStringLiteral("record.json"))})
                .out);
    }

    ExplorerWidget* explorer() const { return dynamic_cast<ExplorerWidget*>(navigator.currentWidget()); }
    DetailedDocumentWidget* document() const
    {
        return dynamic_cast<DetailedDocumentWidget*>(navigator.currentWidget());
    }
    QWidget* messageBar() const { return navigator.findChild<QWidget*>(QStringLiteral("MessageBar")); }
    QString barLine(const char* name) const
    {
        const auto* line =
            messageBar() ? messageBar()->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        return line ? line->text() : QString();
    }

    // Types into both fields and presses "Get It"; true once the action has ended.
    bool getIt(const QString& id, const QString& key)
    {
        ExplorerWidget* screen = explorer();
        screen->model().documentIdController->setText(id);
        screen->model().secretKeyController->setText(key);
        QTest::mouseClick(screen->getItButton(), Qt::LeftButton);
        return QTest::qWaitFor([&] { return !screen->getItButton()->loading(); }, 20'000);
    }

    const QByteArray kRecord =
        R"({"uid":"d1","title":"Café","createdTime":"2026-01-02","description":"A doc",)"
        R"("location":"Quay 4","imageBase64Stringed":"bnVsbA=="})";
    QTemporaryDir dir;
    QString root;
    QStackedWidget navigator;
    Router* router = createRouter(AppStateNotifier::instance(), &navigator);
};

} // namespace

TEST_F(Screens, GetItOpensTheRecordAndBackKeepsTheFields)
{
    ServeProcess serve({QStringLiteral("--root"), root});
    qputenv("TARNWELL_STORAGE_ORIGIN", serve.origin.toUtf8());
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ASSERT_TRUE(getIt(QStringLiteral("doc"), QStringLiteral("s3cret")));
    ASSERT_NE(document(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return document()->loadStepDone(); }, 10'000));
    QTest::qWait(50);
    const QStringList texts = labelTexts(document());
    for (const char* expected : {"Café", "A doc", "Quay 4", "Show Document"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    }
    EXPECT_EQ(texts.count(QStringLiteral("2026-01-02")), 2); // under the heading and on the card
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral(" ."));

    QTest::mouseClick(document()->findChild<QWidget*>(QStringLiteral("back")), Qt::LeftButton);
    ASSERT_NE(explorer(), nullptr);
    EXPECT_EQ(explorer()->model().documentIdController->text(), QStringLiteral("doc"));
    EXPECT_EQ(explorer()->model().secretKeyController->text(), QStringLiteral("s3cret"));
}

// Every way the road can end early, through the real screen against a local service: the screen
// stays, the bar says "Error" and why, and the clipboard is left alone. Only a JSON object with
// "uid" opens.
TEST_F(Screens, EachFailureSaysWhyAndStays)
{
    const QByteArray iv(16, '\x07');
    const auto sealed = [&iv](QByteArrayView record, const QString& key) -> QByteArray {
        return QByteArray(kSealedPrefix) + iv.toBase64() + ':' +
               aesCbcEncrypt(record, aesKeyFromSecret(key), iv)->toBase64() + kSealedSuffix;
    };
    // A wrong key whose padding check passes by chance, as one key in about 256 does.
    const QByteArray ciphertext = *aesCbcEncrypt(kRecord, aesKeyFromSecret(QStringLiteral("s3cret")), iv);
    QString luckyKey;
    for (int i = 0; luckyKey.isEmpty() && i < 100'000; ++i) {
        const QString candidate = QStringLiteral("wrong%1").arg(i);
        if (aesCbcDecrypt(ciphertext, aesKeyFromSecret(candidate), iv)) {
            luckyKey = candidate;
        }
    }
    ASSERT_FALSE(luckyKey.isEmpty());

    FixtureServer server;
    const auto serve = [&server](const char* path, QByteArray raw, bool stall = false) {
        server.routes[path] = [raw, stall](const QByteArray&) {
            return FixtureServer::Answer{raw, true, stall};
        };
    };
    const auto ok = [](const QByteArray& body) { return FixtureServer::response(200, "", body); };
    const QByteArray whole = sealed(kRecord, QStringLiteral("s3cret"));
    serve("/files/doc", ok(whole));
    serve("/files/busy", FixtureServer::response(503, "", "busy"));
    serve("/files/stall", {}, true);
    serve("/files/cut", ok(whole.first(whole.size() / 2)));
    serve("/files/text", ok(sealed("hello", QStringLiteral("s3cret"))));
    serve("/files/array", ok(sealed("[1, 2]", QStringLiteral("s3cret"))));
    serve("/files/nouid", ok(sealed(R"({"title":"No uid"})", QStringLiteral("s3cret"))));
    const QString closedOrigin = FixtureServer::closedOrigin();

    struct Row {
        const char* why;
        QString id, key;
        const char* reason; // the bar's second line, or nullptr when the record opens
        bool refused = false;
    };
    const QString key = QStringLiteral("s3cret");
    const Row rows[] = {
        {"unknown ID", QStringLiteral("nope"), key, "No document with this ID."},
        {"service error", QStringLiteral("busy"), key, "The storage service answered 503."},
        {"refused", QStringLiteral("doc"), key,
         "Cannot reach the storage service: the connection was refused.", true},
        {"stalled once connected", QStringLiteral("stall"), key,
         "The storage service did not answer in time."},
        {"cut short", QStringLiteral("cut"), key, "The answer was incomplete or damaged"},
        {"wrong key", QStringLiteral("doc"), QStringLiteral("wrong"),
         "Wrong key, or the document is damaged."},
        {"wrong key, padding passes", QStringLiteral("doc"), luckyKey,
         "Wrong key, or the document is damaged."},
        {"key too long", QStringLiteral("doc"), QString(33, u'k'),
         "The key cannot be used: over 32 characters, or a character outside ASCII."},
        {"key not ASCII", QStringLiteral("doc"), QStringLiteral("cl\u00e9"),
         "The key cannot be used: over 32 characters, or a character outside ASCII."},
        {"not JSON", QStringLiteral("text"), key, "The document is not a record this program can show."},
        {"a JSON array", QStringLiteral("array"), key, "The document is not a record this program can show."},
        {"an object without uid", QStringLiteral("nouid"), key,
         "The document is not a record this program can show."},
    };
    ApiManager::instance().setTimeLimits({2s, 500ms, 3s});
    for (const Row& row : rows) {
        qputenv("TARNWELL_STORAGE_ORIGIN", (row.refused ? closedOrigin : server.origin()).toUtf8());
        delete messageBar();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        ASSERT_TRUE(getIt(row.id, row.key)) << row.why;
        if (row.reason == nullptr) {
            ASSERT_NE(document(), nullptr) << row.why << ": the document screen opens";
            ASSERT_TRUE(QTest::qWaitFor([&] { return document()->loadStepDone(); }, 10'000)) << row.why;
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral(" .")) << row.why;
            QTest::mouseClick(document()->findChild<QWidget*>(QStringLiteral("back")), Qt::LeftButton);
            ASSERT_NE(explorer(), nullptr);
            continue;
        }
        ASSERT_NE(explorer(), nullptr) << row.why << ": no navigation";
        ASSERT_NE(messageBar(), nullptr) << row.why;
        EXPECT_EQ(barLine("MessageBarText"), QStringLiteral("Error")) << row.why;
        EXPECT_TRUE(barLine("MessageBarDetail").startsWith(QString::fromUtf8(row.reason)))
            << row.why << ": " << barLine("MessageBarDetail").toStdString();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << row.why;
        EXPECT_EQ(explorer()->model().documentIdController->text(), row.id) << row.why;
        EXPECT_FALSE(explorer()->model().decryptedText) << row.why << ": nothing of the run is kept";
        // The focus goes where the user will act.
        const std::string_view reason(row.reason);
        const QWidget* expected = explorer()->getItButton();
        if (reason.starts_with("Wrong key") || reason.starts_with("The key")) {
            expected = explorer()->model().secretKeyController;
        } else if (reason.starts_with("No document")) {
            expected = explorer()->model().documentIdController;
        }
        EXPECT_EQ(explorer()->focusWidget(), expected) << row.why;
    }
    ApiManager::instance().setTimeLimits(ApiManager::kDefaultTimeLimits);
}

// Both programs give one verdict on every shape a decrypted text can have: the desktop program opens
// the document screen exactly when `tarnwell open` prints the record, and otherwise its bar says
// what the command says.
TEST_F(Screens, BothProgramsGiveOneVerdictForEveryRecordShape)
{
    struct Shape {
        const char* why;
        QByteArray record;
        int exitCode;                // of `tarnwell open`
        const char* title = nullptr; // as both programs show it
    };
    const Shape shapes[] = {
        {"Latin-1, read one character per byte", "{\"uid\":\"u\",\"title\":\"Caf\xE9\"}", 0, "Café"},
        {"not UTF-8, nor a record read one character per byte", "{\"title\":\"\xED\xA0\xBD\"}", 4},
        {"not JSON", "uid: 1", 6},
        {"a JSON array", R"([{"uid":"1"}])", 9},
        {"a JSON text", R"("uid")", 9},
        {"an object without uid", R"({"title":"No uid"})", 9},
        {"uid only", R"({"uid":null})", 0},
        {"a whole record", kRecord, 0},
    };
    FixtureServer server;
    const QString key = QStringLiteral("s3cret");
    const QString keyFile = dir.filePath(QStringLiteral("key"));
    qputenv("TARNWELL_STORAGE_ORIGIN", server.origin().toUtf8());
    for (const Shape& shape : shapes) {
        const QByteArray body = *sealStringAES(shape.record, key);
        server.routes["/files/shape"] = [body](const QByteArray&) {
            return FixtureServer::Answer{FixtureServer::response(200, "", body)};
        };
        const CliRun command = runTarnwell(
            {QStringLiteral("open"), QStringLiteral("shape"), QStringLiteral("--key-file"), keyFile}, {},
            server.origin());
        EXPECT_EQ(command.exitCode, shape.exitCode) << shape.why << ": " << command.err.toStdString();
        if (shape.title != nullptr) {
            EXPECT_TRUE(command.out.contains(QByteArray("title: ").append(shape.title).append('\n')))
                << command.out.toStdString();
        }

        delete messageBar();
        ASSERT_TRUE(getIt(QStringLiteral("shape"), key)) << shape.why;
        if (shape.exitCode == 0) {
            ASSERT_NE(document(), nullptr) << shape.why << ": the document screen opens";
            ASSERT_TRUE(QTest::qWaitFor([&] { return document()->loadStepDone(); }, 10'000)) << shape.why;
            if (shape.title != nullptr) {
                EXPECT_TRUE(labelTexts(document()).contains(QString::fromUtf8(shape.title))) << shape.why;
            }
            QTest::mouseClick(document()->findChild<QWidget*>(QStringLiteral("back")), Qt::LeftButton);
            ASSERT_NE(explorer(), nullptr);
            continue;
        }
        ASSERT_NE(explorer(), nullptr) << shape.why << ": no navigation";
        const QString line = barLine("MessageBarDetail");
        EXPECT_FALSE(line.isEmpty()) << shape.why;
        EXPECT_TRUE(QString::fromUtf8(command.err).contains(line))
            << shape.why << ": the bar says \"" << line.toStdString() << "\", the command "
            << command.err.toStdString();
    }
}

// A single-line field holds no line break: one pasted with a key copied from a file or a chat is
// dropped, in both fields, and nothing else of what was pasted is changed.
TEST_F(Screens, PastedLineBreaksStayOutOfTheFields)
{
    struct Case {
        QString pasted, kept;
    };
    const Case cases[] = {
        {QStringLiteral("s3cret\n"), QStringLiteral("s3cret")},
        {QStringLiteral("s3cret\r\n"), QStringLiteral("s3cret")},
        {QStringLiteral("two\nlines\r"), QStringLiteral("twolines")},
        {QStringLiteral("para\u2029graph\u2028"), QStringLiteral("paragraph")},
        {QStringLiteral(" spaced\tkey "), QStringLiteral(" spaced\tkey ")},
    };
    ExplorerWidget* screen = explorer();
    for (QLineEdit* field : {screen->model().documentIdController, screen->model().secretKeyController}) {
        for (const Case& c : cases) {
            field->clear();
            field->setFocus();
            QGuiApplication::clipboard()->setText(c.pasted);
            field->paste();
            EXPECT_EQ(field->text(), c.kept)
                << field->objectName().toStdString() << ": " << c.pasted.toStdString();
            EXPECT_EQ(field->cursorPosition(), c.kept.size());
        }
    }
}

// Escape calls a stalled fetch off at once: the button is free again, no bar, nothing kept; and
// the bar of a failure is an alert to screen readers, with the reason as its description.
TEST_F(Screens, EscapeEndsAStalledFetchAndFailuresAreAnnounced)
{
    FixtureServer server;
    server.routes["/files/stall"] = [](const QByteArray&) { return FixtureServer::Answer{{}, true, true}; };
    qputenv("TARNWELL_STORAGE_ORIGIN", server.origin().toUtf8());
    delete messageBar();
    ExplorerWidget* screen = explorer();
    QLineEdit* id = screen->model().documentIdController;
    QLineEdit* key = screen->model().secretKeyController;
    TsButtonWidget* button = screen->getItButton();
    id->setText(QStringLiteral("stall"));
    navigator.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
    // Wherever the focus is, or with none, and "Get It" pressed by click or by key.
    struct State {
        const char* why;
        std::function<void()> focus;
        bool bySpace;
    };
    const State states[] = {
        {"the ID field focused, a click", [&] { id->setFocus(); }, false},
        {"the key field focused, a click", [&] { key->setFocus(); }, false},
        {"nothing focused (Enter in the key field), a click",
         [&] {
             key->setFocus();
             QTest::keyClick(key, Qt::Key_Return);
         },
         false},
        {"the button focused, Space", [&] { button->setFocus(Qt::TabFocusReason); }, true},
    };
    int sent = 0;
    for (const State& state : states) {
        state.focus();
        if (state.bySpace) {
            QTest::keyClick(button, Qt::Key_Space);
        } else {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == sent + 1; }, 5'000)) << state.why;
        ++sent;
        ASSERT_TRUE(button->loading()) << state.why;
        QWidget* focused = QApplication::focusWidget();
        if (std::string_view(state.why).starts_with("nothing")) {
            EXPECT_EQ(focused, nullptr) << state.why;
        }
        QTest::keyClick(focused != nullptr ? focused : &navigator, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !button->loading(); }, 1'000)) << state.why;
        EXPECT_EQ(messageBar(), nullptr) << state.why;
        EXPECT_FALSE(screen->model().fetchResult) << state.why;
    }

    // Accessibility switched on as a screen reader's arrival does, and a listener in front of the
    // program's own handler.
    QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
    ASSERT_NE(platform, nullptr);
    platform->setActive(true);
    static QList<QAccessible::Event> alerts;
    static QAccessible::UpdateHandler next;
    alerts.clear();
    next = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
        if (event->object() != nullptr && event->object()->objectName() == u"MessageBar") {
            alerts << event->type();
        }
        if (next != nullptr) {
            next(event);
        }
    });
    ASSERT_TRUE(getIt(QStringLiteral("nope"), QStringLiteral("k")));
    QAccessible::installUpdateHandler(next);
    platform->setActive(false);
    EXPECT_TRUE(alerts.contains(QAccessible::Alert));
    ASSERT_NE(messageBar(), nullptr);
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(messageBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::Notification); // spoken as it shows on the AT-SPI bus
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("Error"));
    EXPECT_EQ(bar->text(QAccessible::Description), QStringLiteral("No document with this ID."));
}

// The document screen by keyboard and screen reader: Tab goes from the back button through the
// named texts; Escape and Alt+Left go back as the back button does.
// The credentials screen to a screen reader: its title is a heading, read before the form.
TEST_F(Screens, TheCredentialsHeadingIsReadBeforeTheForm)
{
    QAccessibleInterface* screen = QAccessible::queryAccessibleInterface(explorer());
    ASSERT_NE(screen, nullptr);
    QStringList order; // names and roles, depth first, as a reader walks them
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (child == nullptr) {
                continue;
            }
            if (child->role() == QAccessible::Heading) {
                order << u"heading:" + child->text(QAccessible::Name);
            } else if (child->role() == QAccessible::EditableText) {
                order << u"field:" + child->text(QAccessible::Name);
            }
            walk(child);
        }
    };
    walk(screen);
    EXPECT_EQ(order, (QStringList{QStringLiteral("heading:Enter Your Credentials"),
                                  QStringLiteral("field:Document ID"), QStringLiteral("field:Secret Key")}));
}

TEST_F(Screens, TheDocumentScreenByKeyboard)
{
    ServeProcess serve({QStringLiteral("--root"), root});
    qputenv("TARNWELL_STORAGE_ORIGIN", serve.origin.toUtf8());
    for (const QKeySequence& back : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
        ASSERT_TRUE(getIt(QStringLiteral("doc"), QStringLiteral("s3cret")));
        ASSERT_NE(document(), nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return document()->loadStepDone(); }, 10'000));
        navigator.activateWindow();
        // Opened, the focus is on the title; every object Tab reaches has a name of its own.
        QAccessibleInterface* title = QAccessible::queryAccessibleInterface(document()->focusWidget());
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(QAccessible::Name), QStringLiteral("Title"));
        QStringList names;
        for (QWidget* child : document()->findChildren<QWidget*>()) {
            if (child->isVisible() && (child->focusPolicy() & Qt::TabFocus) != 0) {
                names << QAccessible::queryAccessibleInterface(child)->text(QAccessible::Name);
            }
        }
        EXPECT_FALSE(names.contains(QString())) << names.join(u", ").toStdString();
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size())
            << names.join(u", ").toStdString();
        document()->findChild<QWidget*>(QStringLiteral("back"))->setFocus(Qt::TabFocusReason);
        QStringList heard;
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QAccessibleInterface* focused =
                QAccessible::queryAccessibleInterface(QApplication::focusWidget());
            heard << focused->text(QAccessible::Name) + u'=' + focused->text(QAccessible::Value);
        }
        EXPECT_EQ(heard, (QStringList{QStringLiteral("Title=Caf\u00e9"), QStringLiteral("Created=2026-01-02"),
                                      QStringLiteral("Description=A doc"),
                                      QStringLiteral("Location card: created=2026-01-02"),
                                      QStringLiteral("Location card: place=Quay 4")}));
        QTest::keySequence(QApplication::focusWidget(), back);
        EXPECT_NE(explorer(), nullptr) << back.toString().toStdString() << " goes back";
    }
}

TEST_F(Screens, TheScreenMayGoWhileGetItRuns)
{
    // Gone while the fetch waits: the service never answers, the time limit ends the exchange.
    FixtureServer stalling;
    stalling.routes["/files/doc"] = [](const QByteArray&) { return FixtureServer::Answer{{}, false, true}; };
    qputenv("TARNWELL_STORAGE_ORIGIN", stalling.origin().toUtf8());
    ApiManager::instance().setTimeLimits({300ms, 300ms, 0ms});
    explorer()->model().documentIdController->setText(QStringLiteral("doc"));
    QTest::mouseClick(explorer()->getItButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stalling.requests.isEmpty(); }, 5000));
    router->go(QStringLiteral("/explorer"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(700);
    ApiManager::instance().setTimeLimits(ApiManager::kDefaultTimeLimits);

    // Gone while the record is decrypted on the thread pool.
    ServeProcess serve({QStringLiteral("--root"), root});
    qputenv("TARNWELL_STORAGE_ORIGIN", serve.origin.toUtf8());
    ExplorerWidget* screen = explorer();
    screen->model().documentIdController->setText(QStringLiteral("doc"));
    screen->model().secretKeyController->setText(QStringLiteral("s3cret"));
    QTest::mouseClick(screen->getItButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model().payloadText.has_value(); }, 10'000));
    router->go(QStringLiteral("/explorer"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
    ASSERT_NE(explorer(), nullptr); // a new credentials screen, and nothing pushed
    EXPECT_NE(explorer(), screen);
}

// A key pasted from a message stays on the clipboard for as long as nothing replaces it: when the
// key is forgotten (a lock, the idle time) the clipboard is cleared if it holds exactly the key, and
// left as it is otherwise.
TEST_F(Screens, AKeyLeftOnTheClipboardGoesWithTheKey)
{
    struct Case {
        QString held;
        QString after;
    };
    const Case cases[] = {
        {QStringLiteral("s3cret"), QString()},
        {QStringLiteral("s3cret "), QStringLiteral("s3cret ")},
        {QStringLiteral("a note"), QStringLiteral("a note")},
    };
    for (const Case& c : cases) {
        QGuiApplication::clipboard()->setText(c.held);
        explorer()->model().secretKeyController->setText(QStringLiteral("s3cret"));
        explorer()->forgetKey();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.after) << c.held.toStdString();
        EXPECT_TRUE(explorer()->model().secretKeyController->text().isEmpty());
    }
}

TEST_F(Screens, AFailedRunKeepsNothingOfTheBody)
{
    ServeProcess serve({QStringLiteral("--root"), root});
    qputenv("TARNWELL_STORAGE_ORIGIN", serve.origin.toUtf8());
    ASSERT_TRUE(getIt(QStringLiteral("doc"), QStringLiteral("wrong")));
    const ExplorerModel& model = explorer()->model();
    EXPECT_FALSE(model.fetchResult || model.unwrappedText || model.payloadText || model.decryptedText);
}

TEST_F(Screens, KeyboardMovesThroughTheForm)
{
    ExplorerWidget* screen = explorer();
    QLineEdit* id = screen->model().documentIdController;
    QLineEdit* key = screen->model().secretKeyController;
    navigator.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
    id->setFocus();
    QTest::keyClick(id, Qt::Key_Return);
    EXPECT_TRUE(key->hasFocus());
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    QTest::keyClick(key, Qt::Key_Return); // ends editing, fetches nothing
    EXPECT_FALSE(key->hasFocus());
    EXPECT_FALSE(screen->getItButton()->loading());
    id->setFocus();
    QTest::mouseClick(screen, Qt::LeftButton, {}, QPoint(5, 600)); // the background
    EXPECT_FALSE(id->hasFocus());
}

TEST_F(Screens, DocumentScreenWithOddRecords)
{
    struct Case {
        const char* why;
        std::optional<QString> text;
        bool clipboardWritten;
        QStringList shown;
    };
    const Case cases[] = {
        {"no title",
         QStringLiteral(R"({"uid":1,"location":"L"})"),
         true,
         {QStringLiteral("null"), QStringLiteral("L")}},
        {"no uid", QStringLiteral(R"({"title":"T"})"), true, {QStringLiteral("null")}},
        {"not JSON", QStringLiteral("{oops"), false, {QStringLiteral("null")}},
        {"no record at all", std::nullopt, false, {QStringLiteral("null")}},
    };
    for (const Case& c : cases) {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        if (c.text) {
            router->pushNamed(QStringLiteral("DetailedDocument"),
                              {{QStringLiteral("imageBase64Stringed"), *c.text}});
        } else {
            router->go(QStringLiteral("/detailedDocument"));
        }
        DetailedDocumentWidget* screen = document();
        ASSERT_NE(screen, nullptr) << c.why;
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->loadStepDone(); }, 5000)) << c.why;
        QTest::qWait(20);
        EXPECT_EQ(QGuiApplication::clipboard()->text() == QStringLiteral(" ."), c.clipboardWritten) << c.why;
        const QStringList texts = labelTexts(screen);
        for (const QString& expected : c.shown) {
            EXPECT_TRUE(texts.contains(expected)) << c.why << ": " << expected.toStdString();
        }
    }
}

TEST_F(Screens, ThePictureKeepsHalfTheWindow)
{
    DetailedDocumentWidget screen(QString::fromUtf8(kRecord));
    for (const QSize size : {QSize(1280, 720), QSize(901, 500), QSize(400, 800)}) {
        screen.resize(size);
        screen.show();
        QTest::qWait(10);
        const QWidget* picture = nullptr;
        for (const QWidget* child : screen.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->x() > 0) {
                picture = child;
            }
        }
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->geometry(),
                  QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()));
    }
}

namespace {

// The file dialog a shortcut opened over the credentials or the document screen.
QFileDialog* openDialog(const QWidget* screen, const char* name)
{
    QFileDialog* dialog = nullptr;
    return QTest::qWaitFor(
               [&] { return (dialog = screen->findChild<QFileDialog*>(QString::fromLatin1(name))); }, 5'000)
               ? dialog
               : nullptr;
}

// What the user's choice of `path` in the dialog does.
void choose(QFileDialog* dialog, const QString& path)
{
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog's own accept, protected there
}

} // namespace

// The file road under "Get It": a visible text button, by Tab and by name; Ctrl+O and its dialog,
// a file dropped on the screen (or on a field), each giving the same document screen.
TEST_F(Screens, ASealedFileOpensByButtonShortcutAndDrop)
{
    ExplorerWidget* screen = explorer();
    TsButtonWidget* button = screen->openFileButton();
    navigator.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
    EXPECT_TRUE(button->isVisible());
    EXPECT_GT(button->mapTo(screen, QPoint()).y(), screen->getItButton()->mapTo(screen, QPoint()).y());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name),
              QStringLiteral("Open a sealed file"));
    screen->getItButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button);

    const QString kept = dir.filePath(QStringLiteral("kept.sealed"));
    ASSERT_TRUE(QFile::copy(root + QStringLiteral("/doc"), kept));
    const auto showsTheDocument = [&](const char* how) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return document() != nullptr && document()->loadStepDone(); }, 20'000))
            << how << ": " << barLine("MessageBarDetail").toStdString();
        EXPECT_TRUE(labelTexts(document()).contains(QStringLiteral("Café"))) << how;
        QTest::mouseClick(document()->findChild<QWidget*>(QStringLiteral("back")), Qt::LeftButton);
        ASSERT_NE(explorer(), nullptr) << how;
    };
    screen->model().secretKeyController->setText(QStringLiteral("s3cret"));

    // The button asks for a file; so does Ctrl+O, anywhere on the screen.
    QTest::keyClick(button, Qt::Key_Space);
    QFileDialog* dialog = openDialog(screen, "openSealedFileDialog");
    ASSERT_NE(dialog, nullptr) << "the button";
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QFileDialog*>(); }, 5'000));
    navigator.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
    screen->model().documentIdController->setFocus();
    QTest::keyClick(screen->model().documentIdController, Qt::Key_O, Qt::ControlModifier);
    dialog = openDialog(screen, "openSealedFileDialog");
    ASSERT_NE(dialog, nullptr) << "Ctrl+O";
    choose(dialog, kept);
    showsTheDocument("Ctrl+O");

    // Dropped on the screen's background, and on the Document ID field, which would otherwise take
    // the file's location as text.
    for (QWidget* target :
         {static_cast<QWidget*>(screen), static_cast<QWidget*>(screen->model().documentIdController)}) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(kept)});
        data.setText(QUrl::fromLocalFile(kept).toString()); // as file managers offer it
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted()) << target->objectName().toStdString();
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        EXPECT_TRUE(drop.isAccepted());
        showsTheDocument(target == screen ? "dropped on the screen" : "dropped on the ID field");
        EXPECT_EQ(explorer()->model().documentIdController->text(), QString());
    }
}

// A file that is not a sealed text says so in the words `tarnwell unseal` uses; a file over the
// body cap is refused by its size without being read; an empty key fails as "Get It" fails with one.
TEST_F(Screens, ASealedFileThatCannotOpenSaysWhy)
{
    const QString keyFile = dir.filePath(QStringLiteral("key"));
    const QString plain = dir.filePath(QStringLiteral("notes.txt"));
    writeFile(plain, "just some notes\n");
    const QString huge = dir.filePath(QStringLiteral("huge.sealed"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(ApiManager::kMaxBodyBytes + 1)); // sparse: no disk is spent
        ASSERT_TRUE(
            QFile::setPermissions(huge, QFileDevice::WriteOwner)); // unreadable: the size alone refuses it
    }
    const CliRun command =
        runTarnwell({QStringLiteral("unseal"), QStringLiteral("--key-file"), keyFile, plain});
    ASSERT_NE(command.exitCode, 0);

    ServeProcess serve({QStringLiteral("--root"), root});
    qputenv("TARNWELL_STORAGE_ORIGIN", serve.origin.toUtf8());
    ASSERT_TRUE(getIt(QStringLiteral("doc"), QString()));
    const QString emptyKeyLine = barLine("MessageBarDetail");
    ASSERT_FALSE(emptyKeyLine.isEmpty());

    struct Row {
        const char* why;
        QString path, key;
        QString line; // the bar's second line
    };
    const Row rows[] = {
        {"not a sealed text", plain, QStringLiteral("s3cret"), QString()},
        {"over the cap", huge, QStringLiteral("s3cret"),
         QStringLiteral("The document is too large: the file is larger than 256 MiB.")},
        {"an empty key", root + QStringLiteral("/doc"), QString(), emptyKeyLine},
        {"no such file", dir.filePath(QStringLiteral("gone")), QStringLiteral("s3cret"),
         QStringLiteral("Cannot read the file: it does not exist.")},
    };
    for (const Row& row : rows) {
        delete messageBar();
        ExplorerWidget* screen = explorer();
        screen->model().secretKeyController->setText(row.key);
        screen->openFile(row.path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->openFileButton()->loading(); }, 20'000)) << row.why;
        ASSERT_EQ(explorer(), screen) << row.why << ": no navigation";
        const QString line = barLine("MessageBarDetail");
        if (row.line.isEmpty()) {
            EXPECT_TRUE(line.startsWith(QStringLiteral("The file is not a sealed text: ")))
                << line.toStdString();
            EXPECT_TRUE(QString::fromUtf8(command.err).contains(line))
                << "the bar says \"" << line.toStdString() << "\", the command " << command.err.toStdString();
        } else {
            EXPECT_EQ(line, row.line) << row.why;
        }
        EXPECT_FALSE(screen->model().decryptedText) << row.why;
    }
}

// "Save Sealed Copy…" (Ctrl+Shift+S) writes the body as it was served, under the document's ID
// with ".sealed"; that file opens the same document; its own copy is proposed under its name.
TEST_F(Screens, ASealedCopyIsTheServedBodyAndOpensTheSameDocument)
{
    ServeProcess serve({QStringLiteral("--root"), root});
    qputenv("TARNWELL_STORAGE_ORIGIN", serve.origin.toUtf8());
    QFile served(root + QStringLiteral("/doc"));
    ASSERT_TRUE(served.open(QIODevice::ReadOnly));
    const QByteArray body = served.readAll();
    ASSERT_TRUE(getIt(QStringLiteral("doc"), QStringLiteral("s3cret")));
    ASSERT_NE(document(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return document()->loadStepDone(); }, 10'000));
    const QStringList shown = labelTexts(document());

    const auto saveCopy = [&](const QString& proposed, const QString& path) {
        navigator.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
        QTest::keyClick(document(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QFileDialog* dialog = openDialog(document(), "saveSealedCopyDialog");
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog->selectedFiles().size(), 1);
        EXPECT_EQ(QFileInfo(dialog->selectedFiles().constFirst()).fileName(), proposed);
        choose(dialog, path);
        QFile copy(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return copy.exists(); }, 5'000));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), body);
    };
    const QString copyPath = dir.filePath(QStringLiteral("copy.sealed"));
    saveCopy(QStringLiteral("doc.sealed"), copyPath);
    const QList<QAction*> menu = document()->findChild<QWidget*>(QStringLiteral("picture"))->actions();
    EXPECT_TRUE(std::any_of(menu.begin(), menu.end(), [](const QAction* a) {
        return a->text() == u"Save Sealed Copy…" && a->isEnabled();
    }));

    QTest::mouseClick(document()->findChild<QWidget*>(QStringLiteral("back")), Qt::LeftButton);
    ASSERT_NE(explorer(), nullptr);
    explorer()->model().documentIdController->clear();
    explorer()->openFile(copyPath);
    ASSERT_TRUE(QTest::qWaitFor([&] { return document() != nullptr && document()->loadStepDone(); }, 20'000));
    EXPECT_EQ(labelTexts(document()), shown);
    saveCopy(QStringLiteral("copy.sealed"), dir.filePath(QStringLiteral("again.sealed")));
}
