#include "tessel/secret_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTimer>

namespace {

// Marks our own copy with a fresh random token, so that we clear only what we put there.
const QString kOwnerFormat = QStringLiteral("application/x-tarnwell-copy");

void addPrivacyHints(QMimeData* data)
{
#ifdef Q_OS_WIN
    // Named clipboard formats, which Qt registers from this MIME form.
    const auto format = [](const char* name) {
        return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(QLatin1StringView(name));
    };
    const QByteArray dwordZero(4, '\0');
    data->setData(format("ExcludeClipboardContentFromMonitorProcessing"), dwordZero); // any data
    data->setData(format("CanIncludeInClipboardHistory"), dwordZero);
    data->setData(format("CanUploadToCloudClipboard"), dwordZero);
#else
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
#endif
}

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
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            clear(QClipboard::Clipboard);
            clear(QClipboard::Selection);
        });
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

void setSecretCopyLifetime(std::chrono::milliseconds lifetime)
{
    SecretClipboard::instance().setLifetime(lifetime);
}
