#include "core/safe_file_name.h"

#include <QRegularExpression>

namespace tarnwell::core {

namespace {

bool isReservedOnWindows(const QString& name)
{
    // The device names, with or without an extension.
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return reserved.match(name).hasMatch();
}

} // namespace

QString safePictureBaseName(const QString& title)
{
    return safeFileBaseName(title, QStringLiteral("picture"));
}

QString safeFileBaseName(const QString& title, const QString& fallback)
{
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString name;
    name.reserve(title.size());
    for (qsizetype i = 0; i < title.size(); ++i) {
        const QChar c = title[i];
        if (c.isHighSurrogate() && i + 1 < title.size() && title[i + 1].isLowSurrogate()) {
            name += c;
            name += title[++i];
            continue;
        }
        const QChar::Category category = c.category();
        if (c.isSpace() || forbidden.contains(c) || category == QChar::Other_Control) {
            name += u' ';
        } else if ((category == QChar::Other_Format && c != QChar(0x200D)) // bidi overrides hide the
                                                                           // extension; keep emoji joins
                   || category == QChar::Other_Surrogate || c.isNonCharacter()) {
            continue;
        } else {
            name += c;
        }
    }
    // One space between words; no blanks or dots at either end (hidden files, Windows' rules).
    name = name.simplified();
    static const QRegularExpression ends(QStringLiteral("^[ .]+|[ .]+$"));
    name.remove(ends);
    if (name.size() > kMaxPictureBaseName) {
        name.truncate(name[kMaxPictureBaseName].isLowSurrogate() ? kMaxPictureBaseName - 1
                                                                 : kMaxPictureBaseName);
        name.remove(ends);
    }
    if (isReservedOnWindows(name)) {
        // After the device name itself: Windows reserves it whatever extension follows.
        const qsizetype dot = name.indexOf(u'.');
        name.insert(dot < 0 ? name.size() : dot, u'_');
    }
    return name.isEmpty() ? fallback : name;
}

} // namespace tarnwell::core
