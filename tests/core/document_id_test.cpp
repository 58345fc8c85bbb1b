// What a typed or pasted Document ID names.
#include "core/document_id.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace tarnwell::core;

// Runs documentIdFromText over a table of typed texts against one fixed service origin. A row with
// the same string on both sides expects no link to be recognised: the text comes back unchanged,
// with no error. isTransactionId is then checked by itself at the edges of its length and
// alphabet.
TEST(DocumentId, PastedLinksGiveTheirIdAndAnythingElseIsSentAsTyped)
{
    const QString tx =
        QStringLiteral("bNbA3TEQVL60xlgCcqdz4ZPHFZ711cZ3hmkpGttDt_U"); // 43 URL-safe characters
    const QString service = QStringLiteral("https://api.example.com");
    struct Case {
        QString typed, id;
    };
    // The longest service row shows the steps: 443 is the default port of https, so the origin
    // equals the service's; the /v1 before /files/ is accepted; the query and fragment are
    // dropped; and a%20b%2Fc decodes to "a b/c", the decoded slash staying part of the ID. Port
    // 8443, plain http or another host makes a different origin, and the text stays as typed.
    const Case cases[] = {
        // Plain IDs, whatever they look like.
        {QStringLiteral("tw-0001"), QStringLiteral("tw-0001")},
        {tx, tx},
        {QString(), QString()},
        // The service's own links: any ID, percent-decoded once; the origin compared by scheme,
        // host (in any case) and port.
        {service + QStringLiteral("/files/doc-1"), QStringLiteral("doc-1")},
        {QStringLiteral("HTTPS://API.Example.com:443/v1/files/a%20b%2Fc?x=1#y"), QStringLiteral("a b/c")},
        {service + QStringLiteral("/files/") + tx, tx},
        {QStringLiteral("https://other.example.com/files/doc-1"),
         QStringLiteral("https://other.example.com/files/doc-1")},
        {QStringLiteral("http://api.example.com/files/doc-1"),
         QStringLiteral("http://api.example.com/files/doc-1")},
        {QStringLiteral("https://api.example.com:8443/files/doc-1"),
         QStringLiteral("https://api.example.com:8443/files/doc-1")},
        {service + QStringLiteral("/files/"), service + QStringLiteral("/files/")},
        {service + QStringLiteral("/doc-1"), service + QStringLiteral("/doc-1")},
        // Gateway links, on any host: /<txId>, /raw/<txId>, ar://<txId>; the case of a txId kept.
        {QStringLiteral("https://arweave.net/") + tx, tx},
        {QStringLiteral("https://gw.example.org/raw/") + tx + QStringLiteral("?download=1"), tx},
        {QStringLiteral("ar://") + tx, tx},
        {QStringLiteral("AR://") + tx, tx},
        {QStringLiteral("https://arweave.net/") + tx.first(42),
         QStringLiteral("https://arweave.net/") + tx.first(42)},
        {QStringLiteral("https://arweave.net/") + tx + QStringLiteral("/"),
         QStringLiteral("https://arweave.net/") + tx + QStringLiteral("/")},
        {QStringLiteral("https://arweave.net/x/") + tx, QStringLiteral("https://arweave.net/x/") + tx},
        {QStringLiteral("ar://") + tx + QStringLiteral("/x"),
         QStringLiteral("ar://") + tx + QStringLiteral("/x")},
        {QStringLiteral("ar://doc-1"), QStringLiteral("ar://doc-1")},
        // Not links at all, or broken ones.
        {QStringLiteral("https://"), QStringLiteral("https://")},
        {QStringLiteral("https://exa mple.com/files/x"), QStringLiteral("https://exa mple.com/files/x")},
        {QStringLiteral("ftp://arweave.net/") + tx, QStringLiteral("ftp://arweave.net/") + tx},
        {QStringLiteral(" https://arweave.net/") + tx, QStringLiteral(" https://arweave.net/") + tx},
    };
    for (const Case& c : cases) {
        // Rows have no names, so the typed text identifies the one that failed.
        EXPECT_EQ(documentIdFromText(c.typed, service), c.id) << c.typed.toStdString();
    }
    EXPECT_TRUE(isTransactionId(tx));
    const QString head = tx.first(42);
    // With head at 42 characters, the first entry is one too short and tx + 'A' one too long at
    // 44. The other four are 43 long and fail on their last character alone: padding, the standard
    // Base64 alphabet's two extra characters, and a letter outside ASCII.
    const QStringList notTransactionIds{head,        tx + u'A',   head + u'=',
                                        head + u'+', head + u'/', head + QChar(0xE9)};
    for (const QString& not43 : notTransactionIds) {
        EXPECT_FALSE(isTransactionId(not43)) << not43.toStdString();
    }
}
