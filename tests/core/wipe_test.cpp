// Wiping secrets before their memory is let go of: only the last holder of a shared buffer may.
#include "core/shared_text.h"
#include "core/wipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace tarnwell::core;

namespace {

bool allZero(const char* begin, qsizetype size)
{
    return std::all_of(begin, begin + size, [](char c) { return c == 0; });
}

} // namespace

// Each buffer is checked while it is still allocated: wiped, checked, then released.
TEST(Wipe, TheOnlyHolderOverwritesTheWholeAllocation)
{
    struct Case {
        const char* name;
        std::function<void(QByteArray&)> shape; // what the code did to the buffer before letting go
    };
    const Case cases[] = {
        {"as filled", [](QByteArray&) {}},
        {"truncated (decoded in place)", [](QByteArray& b) { b.truncate(3); }},
        {"chopped (padding dropped)", [](QByteArray& b) { b.chop(16); }},
        {"front removed", [](QByteArray& b) { b.remove(0, 10); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray secret(4096, 's');
        const char* begin = secret.constData();
        const qsizetype allocated = secret.capacity();
        c.shape(secret);
        ASSERT_TRUE(wipeIfSoleHolder(secret));
        EXPECT_TRUE(allZero(begin, allocated));
        wipeAndRelease(secret);
        EXPECT_TRUE(secret.isNull());
    }
}

TEST(Wipe, ASharedBufferOrAViewIsLeftAlone)
{
    const QByteArray kept(64, 'k');
    QByteArray shared = kept;
    EXPECT_FALSE(wipeIfSoleHolder(shared));
    wipeAndRelease(shared);
    EXPECT_TRUE(shared.isNull());
    EXPECT_EQ(kept, QByteArray(64, 'k'));

    QByteArray view = QByteArray::fromRawData(kept.constData(), kept.size());
    EXPECT_FALSE(wipeIfSoleHolder(view));
    wipeAndRelease(view);
    EXPECT_EQ(kept, QByteArray(64, 'k'));

    const QString keptText(64, u'k');
    QString sharedText = keptText;
    EXPECT_FALSE(wipeIfSoleHolder(sharedText));
    wipeAndRelease(sharedText);
    EXPECT_EQ(keptText, QString(64, u'k'));
}

TEST(Wipe, AStringHeldAloneIsOverwritten)
{
    QString text(300, u'r');
    const QChar* begin = text.constData();
    ASSERT_TRUE(wipeIfSoleHolder(text));
    EXPECT_TRUE(std::all_of(begin, begin + 300, [](QChar c) { return c.unicode() == 0; }));
}

TEST(Wipe, OverwriteSharedReachesTheBufferBehindACopy)
{
    QString owner(40, u'w'); // what a widget keeps, reachable only through a copy
    overwriteShared(QString(owner));
    EXPECT_EQ(owner, QString(40, QChar(0)));
    overwriteShared(QStringLiteral("a literal is not heap memory: untouched")); // must not crash
}

// A text that is not the last holder must leave its buffer to the others, whatever the order.
TEST(Wipe, SharedTextsWipeOnlyWhenTheLastLetsGo)
{
    auto whole = std::make_unique<SharedText>(
        SharedText::fromLatin1(QByteArray("[\"$") + QByteArray(100, 'B') + "\"]"));
    SharedText part = whole->sliced(3, 100);
    whole.reset(); // the body's text goes first, as after unwrapping
    SharedText copy = part;
    copy = SharedText(); // assignment lets go too
    EXPECT_EQ(part.latin1(), QByteArray(100, 'B'));
}

TEST(Wipe, JsonStringsAreWipedAndTheValueBecomesNull)
{
    Json record = parseJson(R"({"title":"t","list":["a",{"b":"c"}],"n":1})");
    const Json copy = record;
    wipeJson(record);
    EXPECT_TRUE(record.is_null());
    EXPECT_EQ(copy["list"][1]["b"], "c"); // a copy owns its strings

    const std::shared_ptr<const Json> shared = sharedWiped(parseJson(R"({"title":"x"})"));
    const std::shared_ptr<const Json> second = shared;
    EXPECT_EQ((*second)["title"], "x");
}
