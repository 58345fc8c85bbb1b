#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

// Route parameters travel as text; only the text kind exists.
enum class ParamType { String };

// Text gives the same text; nothing gives nothing. Any other value cannot travel: the line
// "Error serializing parameter: " and the reason are printed, and the result is nothing.
std::optional<QString> serializeParam(const QVariant& value);

QVariant deserializeParam(const QString& text, ParamType type);

// Query parameters, name and value, in order; the nullable form may hold values that are absent.
using NullableQueryParameters = QList<std::pair<QString, std::optional<QString>>>;
using QueryParameters = QList<std::pair<QString, QString>>;

// The entries whose value is present, in order.
QueryParameters withoutNulls(const NullableQueryParameters& table);
