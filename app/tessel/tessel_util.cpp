#include "tessel/tessel_util.h"

#include "tessel/json_path.h"

#include <cstdio>

JsonField getJsonField(const Json* value, std::string_view path)
{
    static const Json nothing;
    return JsonField(JsonPath::compile(path).select(value != nullptr ? *value : nothing));
}

std::string textFormUtf8(const Json* value)
{
    if (value == nullptr) {
        return "null";
    }
    if (value->is_string()) {
        return value->get_ref<const std::string&>();
    }
    return dumpJson(*value);
}

std::string textFormUtf8(const JsonField& field)
{
    if (!field.isList()) {
        return textFormUtf8(field.value());
    }
    std::string list = "[";
    for (const Json* item : field.values()) {
        if (list.size() > 1) {
            list += ',';
        }
        list += dumpJson(*item);
    }
    return list + ']';
}

QString textForm(const JsonField& field)
{
    return QString::fromStdString(textFormUtf8(field));
}

namespace {
bool consoleLogEnabled = true;
} // namespace

void setConsoleLogEnabled(bool enabled)
{
    consoleLogEnabled = enabled;
}

void consoleLog(std::initializer_list<std::string_view> pieces)
{
    if (!consoleLogEnabled) {
        return;
    }
    for (const std::string_view piece : pieces) {
        std::fwrite(piece.data(), 1, piece.size(), stdout);
    }
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void consoleLog(std::string_view utf8Line)
{
    consoleLog({utf8Line});
}

void consoleLog(const QString& line)
{
    const QByteArray utf8 = line.toUtf8();
    consoleLog(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}
