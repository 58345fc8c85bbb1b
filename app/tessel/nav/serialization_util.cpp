#include "tessel/nav/serialization_util.h"

#include "core/console_log.h"

std::optional<QString> serializeParam(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    if (value.typeId() == QMetaType::QString) {
        return value.toString();
    }
    consoleLog(QStringLiteral("Error serializing parameter: a value of type %1 cannot be sent as a route parameter")
                   .arg(QString::fromLatin1(value.typeName())));
    return std::nullopt;
}

QVariant deserializeParam(const QString& text, ParamType)
{
    return text;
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
