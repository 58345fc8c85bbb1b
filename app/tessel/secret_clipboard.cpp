#include "tessel/secret_clipboard.h"

#include "core/wipe.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTimer>

#ifdef Q_OS_WIN
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/private/qwindowsmime_p.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <windows.h>
#endif

namespace {

// Marks our own copy with a fresh random token, so that we clear only what we put there.
const QString kOwnerFormat = QStringLiteral("application/x-tarnwell-copy");

#ifdef Q_OS_WIN
// The formats Windows' clipboard monitors, clipboard history and cloud clipboard read, under their
// bare names. Qt would register a custom MIME type under the whole MIME string, which Windows never
// reads; this converter puts each hint's DWORD on the clipboard under the name itself.
constexpr const wchar_t* kWindowsHintNames[] = {
    L"ExcludeClipboardContentFromMonitorProcessing", // any data excludes
    L"CanIncludeInClipboardHistory",                 // 0: not in the history
    L"CanUploadToCloudClipboard",                    // 0: not synced
};

QString hintMimeType(const wchar_t* name)
{
    return QStringLiteral("application/x-tarnwell-windows-hint;name=") + QString::fromWCharArray(name);
}

class WindowsHintFormats : public QNativeInterface::Private::QWindowsMime {
  public:
    WindowsHintFormats()
    {
        for (const wchar_t* name : kWindowsHintNames) {
            formats_.push_back(static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(name)));
        }
    }

    bool canConvertFromMime(const FORMATETC& formatetc, const QMimeData* mimeData) const override
    {
        const int hint = hintFor(formatetc.cfFormat);
        return hint >= 0 && (formatetc.tymed & TYMED_HGLOBAL) != 0 &&
               mimeData->hasFormat(hintMimeType(kWindowsHintNames[hint]));
    }

    bool convertFromMime(const FORMATETC& formatetc, const QMimeData* mimeData,
                         STGMEDIUM* medium) const override
    {
        if (!canConvertFromMime(formatetc, mimeData)) {
            return false;
        }
        const QByteArray value = mimeData->data(hintMimeType(kWindowsHintNames[hintFor(formatetc.cfFormat)]));
        const HGLOBAL global = ::GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(value.size()));
        if (global == nullptr) {
            return false;
        }
        std::memcpy(::GlobalLock(global), value.constData(), static_cast<size_t>(value.size()));
        ::GlobalUnlock(global);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = global;
        medium->pUnkForRelease = nullptr;
        return true;
    }

    QList<FORMATETC> formatsForMime(const QString& mimeType, const QMimeData*) const override
    {
        QList<FORMATETC> result;
        for (int hint = 0; hint < int(formats_.size()); ++hint) {
            if (mimeType == hintMimeType(kWindowsHintNames[hint])) {
                result.push_back(
                    FORMATETC{formats_[size_t(hint)], nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
            }
        }
        return result;
    }

    // Only ever written: what another program's hints say is nothing to us.
    bool canConvertToMime(const QString&, IDataObject*) const override { return false; }
    QVariant convertToMime(const QString&, IDataObject*, QMetaType) const override { return {}; }
    QString mimeForFormat(const FORMATETC&) const override { return {}; }

  private:
    int hintFor(CLIPFORMAT format) const
    {
        const auto found = std::find(formats_.begin(), formats_.end(), format);
        return found == formats_.end() ? -1 : int(found - formats_.begin());
    }

    std::vector<CLIPFORMAT> formats_;
};

void addPrivacyHints(QMimeData* data)
{
    static WindowsHintFormats* const converter = [] {
        auto* formats = new WindowsHintFormats; // lives as long as the program: Qt keeps a pointer
        if (auto* windows = qGuiApp->nativeInterface<QNativeInterface::Private::QWindowsApplication>()) {
            windows->registerMime(formats);
        }
        return formats;
    }();
    Q_UNUSED(converter);
    const QByteArray dwordZero(4, '\0');
    for (const wchar_t* name : kWindowsHintNames) {
        data->setData(hintMimeType(name), dwordZero);
    }
}
#else
void addPrivacyHints(QMimeData* data)
{
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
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

    // Marks `data` as ours and as a secret; it is cleared from `mode` after the lifetime.
    void mark(QMimeData* data, QClipboard::Mode mode)
    {
        Slot& slot = slotFor(mode);
        slot.token = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        data->setData(kOwnerFormat, slot.token);
        addPrivacyHints(data);
        slot.timer.start(lifetime_);
    }

    void put(QMimeData* data)
    {
        mark(data, QClipboard::Clipboard);
        QGuiApplication::clipboard()->setMimeData(data);
    }

    void clear(QClipboard::Mode mode)
    {
        Slot& slot = slotFor(mode);
        slot.timer.stop();
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QMimeData* now = clipboard->mimeData(mode);
        if (!slot.token.isEmpty() && now != nullptr && now->data(kOwnerFormat) == slot.token) {
            clipboard->clear(mode);
        }
        slot.token.clear();
    }

    void setLifetime(std::chrono::milliseconds lifetime) { lifetime_ = lifetime; }

  private:
    struct Slot {
        QByteArray token; // of the copy we last put there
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
    }

    Slot& slotFor(QClipboard::Mode mode) { return mode == QClipboard::Selection ? selection_ : clipboard_; }

    Slot clipboard_, selection_;
    std::chrono::milliseconds lifetime_ = kSecretCopyLifetime;
};

} // namespace

void copySecretText(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    SecretClipboard::instance().put(data);
}

void copySecretImage(const QImage& image)
{
    auto* data = new QMimeData;
    data->setImageData(image);
    SecretClipboard::instance().put(data);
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
    SecretClipboard::instance().clear(QClipboard::Clipboard);
    SecretClipboard::instance().clear(QClipboard::Selection);
}

void clearIfHeld(const QString& secret)
{
    if (secret.isEmpty()) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        if (mode == QClipboard::Selection && !clipboard->supportsSelection()) {
            continue;
        }
        QString held = clipboard->text(mode);
        if (held == secret) {
            clipboard->clear(mode);
        }
        tarnwell::core::wipeAndRelease(held);
    }
}

void setSecretCopyLifetime(std::chrono::milliseconds lifetime)
{
    SecretClipboard::instance().setLifetime(lifetime);
}
