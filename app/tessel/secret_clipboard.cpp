#include "tessel/secret_clipboard.h"

#include "core/wipe.h"
#ifndef Q_OS_WIN
#include "tessel/x11_selection.h"
#endif

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>

#include <cstring>
#include <memory>
#include <vector>

#ifdef Q_OS_WIN
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/private/qwindowsmime_p.h>

#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
// Windows' clipboard monitors, clipboard history and cloud clipboard read these formats under their
// bare names. The toolkit puts any format of a copy on the clipboard under the format's own name,
// so each hint is a DWORD under exactly that name.
constexpr const char* kPrivacyHints[] = {
    "ExcludeClipboardContentFromMonitorProcessing", // any data excludes
    "CanIncludeInClipboardHistory",                 // 0: not in the history
    "CanUploadToCloudClipboard",                    // 0: not synced
};
const QByteArray kPrivacyHintValue(4, '\0');
// The name Windows programs read a PNG under.
const QString kPngFormat = QStringLiteral("PNG");
#else
constexpr const char* kPrivacyHints[] = {"x-kde-passwordManagerHint"};
const QByteArray kPrivacyHintValue = QByteArrayLiteral("secret");
const QString kPngFormat = QStringLiteral("image/png");
#endif

void addPrivacyHints(QMimeData* data)
{
    for (const char* name : kPrivacyHints) {
        data->setData(QString::fromLatin1(name), kPrivacyHintValue);
    }
}

// A picture's copy: its formats, encoded once. The bitmap has no name a format of the copy could
// carry (CF_DIB is a number), so it is held beside them and offered by the converter below.
class PictureCopy : public QMimeData {
  public:
    QByteArray dib; // Windows only
};

struct EncodedPicture {
    QByteArray png, dib;
};

// On a worker thread. The pixels are a secret too: overwritten once encoded, when this is their last
// copy (as it is for a picture decoded on the same thread and handed straight over).
EncodedPicture encodePicture(QImage picture)
{
    EncodedPicture encoded;
    if (picture.isNull()) {
        return encoded;
    }
    const auto encode = [&picture](const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, format);
        return bytes;
    };
    encoded.png = encode("PNG");
#ifdef Q_OS_WIN
    encoded.dib = encode("dib"); // a BMP file less its file header: what CF_DIB holds
#endif
    if (picture.isDetached()) {
        std::memset(picture.bits(), 0, static_cast<size_t>(picture.sizeInBytes()));
    }
    return encoded;
}

#ifdef Q_OS_WIN
// Offers a picture copy's CF_DIB, from the bytes encoded at copy time.
class DibFormat : public QNativeInterface::Private::QWindowsMime {
  public:
    bool canConvertFromMime(const FORMATETC& formatetc, const QMimeData* mimeData) const override
    {
        return formatetc.cfFormat == CF_DIB && (formatetc.tymed & TYMED_HGLOBAL) != 0 &&
               dibOf(mimeData) != nullptr;
    }

    bool convertFromMime(const FORMATETC& formatetc, const QMimeData* mimeData,
                         STGMEDIUM* medium) const override
    {
        if (!canConvertFromMime(formatetc, mimeData)) {
            return false;
        }
        const QByteArray& dib = *dibOf(mimeData);
        const HGLOBAL global = ::GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(dib.size()));
        if (global == nullptr) {
            return false;
        }
        std::memcpy(::GlobalLock(global), dib.constData(), static_cast<size_t>(dib.size()));
        ::GlobalUnlock(global);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = global;
        medium->pUnkForRelease = nullptr;
        return true;
    }

    QList<FORMATETC> formatsForMime(const QString& mimeType, const QMimeData* mimeData) const override
    {
        if (mimeType != kPngFormat || dibOf(mimeData) == nullptr) {
            return {};
        }
        return {FORMATETC{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}};
    }

    // Only ever written: reading another program's bitmap is the toolkit's business.
    bool canConvertToMime(const QString&, IDataObject*) const override { return false; }
    QVariant convertToMime(const QString&, IDataObject*, QMetaType) const override { return {}; }
    QString mimeForFormat(const FORMATETC&) const override { return {}; }

  private:
    static const QByteArray* dibOf(const QMimeData* data)
    {
        const auto* copy = dynamic_cast<const PictureCopy*>(data);
        return copy != nullptr && !copy->dib.isEmpty() ? &copy->dib : nullptr;
    }
};

void offerDibFormat()
{
    static const bool registered = [] {
        if (auto* windows = qGuiApp->nativeInterface<QNativeInterface::Private::QWindowsApplication>()) {
            windows->registerMime(new DibFormat); // lives as long as the program: the toolkit keeps it
        }
        return true;
    }();
    Q_UNUSED(registered);
}
#endif

// Our last copy in one of the clipboards (the clipboard, the primary selection), and its clock.
class SecretClipboard : public QObject {
  public:
    static SecretClipboard& instance()
    {
        static SecretClipboard* const clipboard = new SecretClipboard(QCoreApplication::instance());
        return *clipboard;
    }

    // Marks `data` as a secret, ours in `mode` until the clipboard lets it go or the lifetime ends.
    void mark(QMimeData* data, QClipboard::Mode mode)
    {
        Slot& slot = slotFor(mode);
        slot.data = data;
        addPrivacyHints(data);
        slot.timer.start(lifetime_);
    }

    void put(QMimeData* data)
    {
        ++copies_; // a picture still being encoded is overtaken
        mark(data, QClipboard::Clipboard);
        QGuiApplication::clipboard()->setMimeData(data);
    }

    // A copy that takes a while to make: the number to give finishCopy, which puts it only if no
    // other copy came meanwhile.
    quint64 startCopy() { return ++copies_; }
    bool finishCopy(quint64 copy, QMimeData* data)
    {
        if (copy != copies_) {
            delete data;
            return false;
        }
        put(data);
        return true;
    }

    void clear(QClipboard::Mode mode)
    {
        Slot& slot = slotFor(mode);
        slot.timer.stop();
        // The clipboard deletes a copy it lets go, so a copy still there is still the one we put.
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!slot.data.isNull() && clipboard->mimeData(mode) == slot.data) {
            clipboard->clear(mode);
        }
        slot.data.clear();
    }

    void clearAll()
    {
        ++copies_; // nor does a picture still being encoded come after
        clear(QClipboard::Clipboard);
        clear(QClipboard::Selection);
    }

    void setLifetime(std::chrono::milliseconds lifetime) { lifetime_ = lifetime; }

    // How often `mode` has changed hands so far (another program or this one taking it).
    quint64 changes(QClipboard::Mode mode) const
    {
        return mode == QClipboard::Selection ? selectionChanges_ : clipboardChanges_;
    }

  private:
    struct Slot {
        QPointer<QMimeData> data; // the copy we last put there
        QTimer timer;
    };

    explicit SecretClipboard(QObject* parent) : QObject(parent)
    {
        for (const QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
            Slot& slot = slotFor(mode);
            slot.timer.setSingleShot(true);
            connect(&slot.timer, &QTimer::timeout, this, [this, mode] { clear(mode); });
        }
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &clearSecretCopies);
        connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
            ++(mode == QClipboard::Selection ? selectionChanges_ : clipboardChanges_);
        });
    }

    Slot& slotFor(QClipboard::Mode mode) { return mode == QClipboard::Selection ? selection_ : clipboard_; }

    Slot clipboard_, selection_;
    quint64 copies_ = 0; // copies asked for so far
    quint64 clipboardChanges_ = 0, selectionChanges_ = 0;
    std::chrono::milliseconds lifetime_ = kSecretCopyLifetime;
};

} // namespace

void copySecretText(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    SecretClipboard::instance().put(data);
}

QFuture<bool> copySecretImage(std::function<QImage()> decodePicture)
{
#ifdef Q_OS_WIN
    offerDibFormat();
#endif
    SecretClipboard& clipboard = SecretClipboard::instance();
    const quint64 copy = clipboard.startCopy();
    return QtConcurrent::run([decode = std::move(decodePicture)] { return encodePicture(decode()); })
        .then(&clipboard, [&clipboard, copy](const EncodedPicture& encoded) {
            if (encoded.png.isEmpty()) {
                return false;
            }
            auto* data = new PictureCopy;
            data->setData(kPngFormat, encoded.png);
            data->dib = encoded.dib;
            return clipboard.finishCopy(copy, data);
        });
}

QMimeData* secretSelectionData(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    SecretClipboard::instance().mark(data, QClipboard::Selection);
    return data;
}

void clearSecretSelection()
{
    SecretClipboard::instance().clear(QClipboard::Selection);
}

void clearSecretCopies()
{
    SecretClipboard::instance().clearAll();
}

namespace {

// Whether `mode` is another program's selection on X11, whose text is better not asked for through
// the toolkit: it waits five seconds for each request to a program that does not answer.
bool heldByAnotherX11Program([[maybe_unused]] QClipboard::Mode mode)
{
#ifndef Q_OS_WIN
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const bool ours = mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
    return !ours && QGuiApplication::platformName() == QLatin1String("xcb");
#else
    return false;
#endif
}

// Whether another program's X11 selection holds exactly `secret`, asked with `patience`.
bool x11SelectionHolds([[maybe_unused]] QClipboard::Mode mode, [[maybe_unused]] const QByteArray& secret,
                       [[maybe_unused]] std::chrono::milliseconds patience)
{
#ifndef Q_OS_WIN
    auto text = x11SelectionText(mode == QClipboard::Selection ? "PRIMARY" : "CLIPBOARD", patience);
    const bool same = text && *text == secret;
    if (text) {
        tarnwell::core::wipeAndRelease(*text);
    }
    return same;
#else
    return false;
#endif
}

constexpr std::chrono::milliseconds kPatienceNow(250);
constexpr std::chrono::milliseconds kPatienceSoon(2000);

const QClipboard::Mode kModes[] = {QClipboard::Clipboard, QClipboard::Selection};

bool hasMode(QClipboard::Mode mode)
{
    return mode != QClipboard::Selection || QGuiApplication::clipboard()->supportsSelection();
}

// Our own selection, or one on a system where the toolkit's read is the only one.
void clearIfHeldHere(QClipboard::Mode mode, const QString& secret)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    QString held = clipboard->text(mode);
    if (held == secret) {
        clipboard->clear(mode);
    }
    tarnwell::core::wipeAndRelease(held);
}

} // namespace

void clearIfHeld(const QString& secret)
{
    if (secret.isEmpty()) {
        return;
    }
    QByteArray utf8 = secret.toUtf8();
    for (const QClipboard::Mode mode : kModes) {
        if (!hasMode(mode)) {
            continue;
        }
        if (!heldByAnotherX11Program(mode)) {
            clearIfHeldHere(mode, secret);
        } else if (x11SelectionHolds(mode, utf8, kPatienceNow)) {
            QGuiApplication::clipboard()->clear(mode);
        }
    }
    tarnwell::core::wipeAndRelease(utf8);
}

void clearIfHeldSoon(const QString& secret)
{
    if (secret.isEmpty()) {
        return;
    }
    std::vector<QClipboard::Mode> asked;
    for (const QClipboard::Mode mode : kModes) {
        if (!hasMode(mode)) {
            continue;
        }
        if (heldByAnotherX11Program(mode)) {
            asked.push_back(mode);
        } else {
            clearIfHeldHere(mode, secret);
        }
    }
    if (asked.empty()) {
        return;
    }
    SecretClipboard& clipboard = SecretClipboard::instance();
    std::vector<quint64> changes;
    for (const QClipboard::Mode mode : asked) {
        changes.push_back(clipboard.changes(mode));
    }
    // The key's copy is wiped by whichever lets go of it last, the task or the pool.
    QtConcurrent::run([asked, utf8 = tarnwell::core::sharedWiped(secret.toUtf8())] {
        std::vector<bool> held;
        for (const QClipboard::Mode mode : asked) {
            held.push_back(x11SelectionHolds(mode, *utf8, kPatienceSoon));
        }
        return held;
    }).then(&clipboard, [&clipboard, asked, changes](const std::vector<bool>& held) {
        for (std::size_t i = 0; i < asked.size(); ++i) {
            // Taken by someone since it was asked (as far as the toolkit has heard): what it holds now
            // is not what was read.
            if (held[i] && clipboard.changes(asked[i]) == changes[i]) {
                QGuiApplication::clipboard()->clear(asked[i]);
            }
        }
    });
}

void setSecretCopyLifetime(std::chrono::milliseconds lifetime)
{
    SecretClipboard::instance().setLifetime(lifetime);
}
