// The I-Regexp check (RFC 9485) of JSONPath's match and search, and the translation of a pattern
// to the dialect of the regular expression engine.
#include "core/errors.h"
#include "core/json_path_internal.h"

#include <QRegularExpression>
#include <QStringView>

#include <algorithm>

namespace tarnwell::core {

namespace json_path {
namespace {

// Reads a pattern left to right, one construct at a time; each step moves `i` past what it read
// and answers whether that construct is allowed.
struct IRegexpScanner {
    explicit IRegexpScanner(QStringView text) : p(text) {}

    QStringView p;
    qsizetype i = 0;

    bool pattern();
    bool escape();
    bool characterClass();
    bool quantifier();
};

bool IRegexpScanner::pattern()
{
    bool quantifiable = false; // an atom was just read
    int groups = 0;
    while (i < p.size()) {
        const QChar c = p[i];
        if (c == u'\\') {
            if (!escape()) {
                return false;
            }
            quantifiable = true;
        } else if (c == u'[') {
            if (!characterClass()) {
                return false;
            }
            quantifiable = true;
        } else if (c == u'(') {
            if (i + 1 < p.size() && p[i + 1] == u'?') {
                return false;
            }
            ++groups;
            ++i;
            quantifiable = false;
        } else if (c == u')') {
            if (--groups < 0) {
                return false;
            }
            ++i;
            quantifiable = true;
        } else if (c == u'|') {
            ++i;
            quantifiable = false;
        } else if (c == u'*' || c == u'+' || c == u'?' || c == u'{') {
            if (!quantifiable) {
                return false; // nothing to repeat, or a second quantifier (lazy, possessive)
            }
            if (!quantifier()) {
                return false;
            }
            quantifiable = false;
        } else if (c == u']' || c == u'}') {
            return false;
        } else {
            ++i;
            quantifiable = true;
        }
    }
    return groups == 0;
}

// An escape at p[i] == '\\'.
bool IRegexpScanner::escape()
{
    static const QString kSingleCharEscapes = QStringLiteral("()*+-.?[\\]^nrt{|}");
    static const QString kCategories = QStringLiteral("L Ll Lm Lo Lt Lu M Mc Me Mn N Nd Nl No P Pc Pd Pe Pf "
                                                      "Pi Po Ps Z Zl Zp Zs S Sc Sk Sm So C Cc Cf Cn Co");
    if (i + 1 >= p.size()) {
        return false;
    }
    const QChar c = p[i + 1];
    if (c == u'p' || c == u'P') {
        const qsizetype close = p.indexOf(u'}', i + 2);
        if (i + 2 >= p.size() || p[i + 2] != u'{' || close < 0) {
            return false;
        }
        const QStringView category = p.sliced(i + 3, close - i - 3);
        if (category.isEmpty() || !kCategories.split(u' ').contains(category)) {
            return false;
        }
        i = close + 1;
        return true;
    }
    i += 2;
    return kSingleCharEscapes.contains(c);
}

// A class at p[i] == '['; a ']' right after the opening (or its '^') is a member.
bool IRegexpScanner::characterClass()
{
    ++i;
    if (i < p.size() && p[i] == u'^') {
        ++i;
    }
    bool first = true;
    while (i < p.size() && (p[i] != u']' || first)) {
        if (p[i] == u'\\') {
            if (!escape()) {
                return false;
            }
        } else if (p[i] == u'[' || p[i] == u']') {
            return false; // no nested or POSIX classes
        } else {
            ++i;
        }
        first = false;
    }
    if (i >= p.size()) {
        return false;
    }
    ++i;
    return true;
}

// A quantifier at p[i]: '*', '+', '?', or a range "{n}", "{n,}", "{n,m}".
bool IRegexpScanner::quantifier()
{
    if (p[i] != u'{') {
        ++i;
        return true;
    }
    const qsizetype close = p.indexOf(u'}', i);
    if (close < 0) {
        return false;
    }
    const QStringView range = p.sliced(i + 1, close - i - 1);
    const qsizetype comma = range.indexOf(u',');
    const QStringView low = comma < 0 ? range : range.first(comma);
    const QStringView high = comma < 0 ? QStringView() : range.sliced(comma + 1);
    const auto digits = [](QStringView v) {
        return std::all_of(v.begin(), v.end(), [](QChar d) { return d >= u'0' && d <= u'9'; });
    };
    if (low.isEmpty() || !digits(low) || !digits(high)) {
        return false;
    }
    i = close + 1;
    return true;
}

// Whether a pattern keeps to I-Regexp (RFC 9485), the dialect JSONPath's match and search take:
// atoms, classes, groups, alternatives and quantifiers, escapes of single characters and \p{..}
// categories only. Backreferences, lookaround, (?...) groups, lazy or possessive quantifiers, and
// escapes such as \d or \b belong to richer dialects and are refused. "^" and "$" are taken as the
// usual anchors, as the common implementations (and the compliance suite) read them.
bool isIRegexp(QStringView p)
{
    return IRegexpScanner(p).pattern();
}

} // namespace

std::optional<QString> translateIRegexp(const std::string& pattern, bool wholeText)
{
    const QString source = QString::fromStdString(pattern);
    if (!isIRegexp(source)) {
        return std::nullopt;
    }
    QString translated;
    bool inClass = false;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == u'\\' && i + 1 < source.size()) {
            translated += c;
            translated += source[++i];
        } else if (inClass) {
            inClass = c != u']';
            translated += c;
        } else if (c == u'[') {
            inClass = true;
            translated += c;
        } else if (c == u'.') {
            translated += QStringLiteral("[^\\n\\r]");
        } else {
            translated += c;
        }
    }
    if (wholeText) {
        translated = QStringLiteral("\\A(?:") + translated + QStringLiteral(")\\z");
    }
    const QRegularExpression re(translated);
    if (!re.isValid()) {
        throw FormatError("the regular expression cannot be used: " + re.errorString().toStdString());
    }
    return translated;
}

} // namespace json_path

} // namespace tarnwell::core
