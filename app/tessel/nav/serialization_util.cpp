#include "tessel/nav/serialization_util.h"

#include "core/console_log.h"

using namespace tarnwell::core;

namespace {

// A shared text's value reads as a QString wherever a QVariant is asked for one.
void registerTextConversion()
{
    static const bool registered = QMetaType::registerConverter<SharedText, QString>(&SharedText::toString);
    Q_UNUSED(registered);
}

} // namespace

std::optional<SharedText> serializeParam(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    if (value.typeId() == QMetaType::QString) {
        return SharedText(value.toString());
    }
    if (value.metaType() == QMetaType::fromType<SharedText>()) {
        return value.value<SharedText>();
    }
    consoleLog(
        QStringLiteral("Error serializing parameter: a value of type %1 cannot be sent as a route parameter")
            .arg(QString::fromLatin1(value.typeName())));
    return std::nullopt;
}

QVariant deserializeParam(const SharedText& text, ParamType)
{
    registerTextConversion();
    return QVariant::fromValue(text);
}

QueryParameters withoutNulls(const NullableQueryParameters& table)
{
    QueryParameters present;
    for (const auto& [name, value] : table) {
        if (value) {
            present.emplaceBack(name, *value);
        }
    }
    return present;
}
