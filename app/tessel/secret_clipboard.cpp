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

class SecretClipboard : public QObject {
  public:
    static SecretClipboard& instance()
    {
        static SecretClipboard* const clipboard = new SecretClipboard(QCoreApplication::instance());
        return *clipboard;
    }

    void put(QMimeData* data)
    {
        token_ = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        data->setData(kOwnerFormat, token_);
        addPrivacyHints(data);
        QGuiApplication::clipboard()->setMimeData(data);
        timer_.start(lifetime_);
    }

    void setLifetime(std::chrono::milliseconds lifetime) { lifetime_ = lifetime; }

  private:
    explicit SecretClipboard(QObject* parent) : QObject(parent)
    {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &SecretClipboard::clearOurCopy);
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &SecretClipboard::clearOurCopy);
    }

    void clearOurCopy()
    {
        timer_.stop();
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QMimeData* now = clipboard->mimeData();
        if (!token_.isEmpty() && now != nullptr && now->data(kOwnerFormat) == token_) {
            clipboard->clear();
        }
        token_.clear();
    }

    QTimer timer_;
    QByteArray token_; // of the copy we last put there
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

void setSecretCopyLifetime(std::chrono::milliseconds lifetime)
{
    SecretClipboard::instance().setLifetime(lifetime);
}
