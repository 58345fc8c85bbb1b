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

using ParamTable = QList<std::pair<QString, std::optional<QString>>>;
using PresentParamTable = QList<std::pair<QString, QString>>;

// The entries whose value is present, in order.
PresentParamTable withoutNulls(const ParamTable& table);
