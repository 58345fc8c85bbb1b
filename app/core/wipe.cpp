#include "core/wipe.h"

#include <openssl/crypto.h>

#include <utility>

namespace tarnwell::core {

namespace {

// The whole allocation behind a buffer, from its first byte (a buffer whose front was removed
// starts later) to the end of its capacity.
template <typename Array> void cleanseAllocation(Array& array)
{
    auto& d = array.data_ptr();
    using Element = std::remove_pointer_t<decltype(d.data())>;
    Element* begin = d.data() - d.freeSpaceAtBegin();
    OPENSSL_cleanse(begin, static_cast<std::size_t>(d.constAllocatedCapacity()) * sizeof(Element));
}

template <typename Array> bool wipeArray(Array& array)
{
    if (!array.isDetached()) { // a shared buffer, or raw data
        return false;
    }
    cleanseAllocation(array);
    return true;
}

} // namespace

bool wipeIfSoleHolder(QByteArray& bytes)
{
    return wipeArray(bytes);
}

bool wipeIfSoleHolder(QString& text)
{
    return wipeArray(text);
}

void wipeAndRelease(QByteArray& bytes)
{
    wipeArray(bytes);
    bytes = QByteArray();
}

void wipeAndRelease(QString& text)
{
    wipeArray(text);
    text = QString();
}

void overwriteShared(const QString& text)
{
    const auto& d = text.data_ptr();
    if (d.isMutable()) { // not a literal or a view of memory it does not own
        auto* begin = const_cast<char16_t*>(d.data()) - d.freeSpaceAtBegin();
        OPENSSL_cleanse(begin, static_cast<std::size_t>(d.constAllocatedCapacity()) * sizeof(char16_t));
    }
}

void wipeAndRelease(std::string& text)
{
    OPENSSL_cleanse(text.data(), text.capacity());
    text.clear();
    text.shrink_to_fit();
}

void wipeJson(Json& value)
{
    // Nesting is bounded by the reader (kMaxJsonDepth), so the recursion is too.
    if (value.is_string()) {
        wipeAndRelease(value.get_ref<std::string&>());
    } else if (value.is_structured()) {
        for (Json& item : value) {
            wipeJson(item);
        }
    }
    value = nullptr;
}

std::shared_ptr<const Json> sharedWiped(Json value)
{
    return std::shared_ptr<const Json>(new Json(std::move(value)), [](const Json* owned) {
        auto* json = const_cast<Json*>(owned); // made non-const just above
        wipeJson(*json);
        delete json;
    });
}

std::shared_ptr<const QByteArray> sharedWiped(QByteArray value)
{
    return std::shared_ptr<const QByteArray>(new QByteArray(std::move(value)), [](const QByteArray* owned) {
        auto* bytes = const_cast<QByteArray*>(owned);
        wipeAndRelease(*bytes);
        delete bytes;
    });
}

} // namespace tarnwell::core
