// Extraction items and lab value extraction, against the real service.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "uLocalService.h"

namespace {

// This account is not added to the service's users in initTestCase, so its token comes from an
// account the service knows without that. The one test that sends PUT with it uses bodies that
// must be refused, so kDefaultNames holds for it whatever ran before. A successful PUT with this
// token would break the tests that count on the default items.
const QString kUser = QStringLiteral("demo@example.com:secret"); // keeps the default items
const QString kCatalog = QStringLiteral("lab@example.com:pw");   // items = the whole catalogue
const QString kEditor = QStringLiteral("editor@example.com:pw"); // items edited by the tests

using THeaders = TLocalService::THeaders;

// The order matters as much as the names. Items are compared as a list, and every extraction row
// that runs with the default items expects its results in this order: TG comes before HbA1c even
// when the report prints HbA1c first.
const QStringList kDefaultNames{"AST", "ALT", "HDL-C", "LDL-C", "TG", "Cr", "BS", "HbA1c"};

} // namespace

// Qt Test runs the private slots one after another on a single object, feeding each test from the
// slot of the same name ending in _data. All of them talk to one running service, so what a PUT
// stores outlives its test. Three accounts keep the tests apart: one keeps the defaults, one holds
// the whole catalogue, and one is edited and emptied again by the tests that use it.
class TExtractionTest : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase and kept as a member, so it lives until the test object is
    // destroyed.
    TLocalService FService;
    // Empty until initTestCase fills them; requests sent before that would carry no usable token.
    QString FUserToken, FCatalogToken, FEditorToken;

    // Every request of the tests goes through here with a bearer token. The status is returned
    // unchecked, so that the tests of refused requests can compare 422 or 413 themselves. ABody is
    // sent as given, which lets them pass bytes that are no valid JSON.
    TLocalService::TReply Send(const QByteArray& AMethod, const QString& APath,
                               const QString& AToken, const QByteArray& ABody = {}) {
        return FService.Call(
            AMethod, APath,
            {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + AToken.toUtf8()}},
            ABody);
    }

    // Returns the whole answer, whose "items" is the account's own list and whose "catalog" is the
    // list of known tests. A failed request does not stop the caller: the warning prints status
    // and body, and the mismatch then shows up in the caller's comparison.
    QJsonObject GetItems(const QString& AToken) {
        const auto Reply = Send("GET", QStringLiteral("/api/extraction/items"), AToken);
        if (Reply.Status != 200) {
            qWarning() << "GET items:" << Reply.Status << Reply.Body;
        }
        // A body that does not parse gives a null document and so an empty object. Reading "items"
        // from it then yields an empty array, and only the warning above tells that from a list
        // that is really empty.
        return QJsonDocument::fromJson(Reply.Body).object();
    }

    // Building the body with QJsonDocument escapes the line breaks, tabs and backslashes that the
    // report texts contain. Tests of malformed bodies have to bypass this method and call Send
    // with their own bytes.
    QJsonObject Extract(const QString& AToken, const QString& AText) {
        const QByteArray Body =
            QJsonDocument(QJsonObject{{"text", AText}}).toJson(QJsonDocument::Compact);
        const auto Reply = Send("POST", QStringLiteral("/api/extraction/extract"), AToken, Body);
        if (Reply.Status != 200) {
            qWarning() << "extract:" << Reply.Status << Reply.Body;
        }
        return QJsonDocument::fromJson(Reply.Body).object();
    }

    // Keeps order and duplicates, both of which the comparisons rely on. An element without a text
    // name adds an empty string instead of being left out, so the list stays as long as the array
    // and the mismatch is visible.
    static QStringList Names(const QJsonArray& AItems) {
        QStringList Result;
        for (const QJsonValue& Item : AItems) {
            Result << Item.toObject().value("name").toString();
        }
        return Result;
    }

private slots:
    // Qt Test calls this once before the other slots and runs none of them if a check here fails.
    // The order is fixed: the service must run before it can give tokens, and the catalogue
    // account needs its token before its items can be stored.
    void initTestCase() {
        TLocalService::TOptions Options;
        // Both extra accounts are named in the options before Start, since their tokens are asked
        // for right after it.
        Options.Users << kCatalog << kEditor;
        QVERIFY(FService.Start(Options));
        FUserToken = FService.Token(kUser);
        FCatalogToken = FService.Token(kCatalog);
        FEditorToken = FService.Token(kEditor);

        // The catalogue the service reports is sent back unchanged as this account's items.
        // Results follow the order of the items, so rows that use this account expect catalogue
        // order, and a change of that order in the service changes their expected lists too.
        const QJsonArray Catalog = GetItems(FCatalogToken).value("catalog").toArray();
        const QByteArray Body =
            QJsonDocument(QJsonObject{{"items", Catalog}}).toJson(QJsonDocument::Compact);
        QCOMPARE(Send("PUT", QStringLiteral("/api/extraction/items"), FCatalogToken, Body).Status,
                 200);
    }

    void accountsStartWithTheDefaultItems() {
        const QJsonObject Json = GetItems(FUserToken);
        const QJsonArray Items = Json.value("items").toArray();
        // Compares the complete list, so an added, missing or moved default item fails here first.
        QCOMPARE(Names(Items), kDefaultNames);
        // The parentheses around the expected array are needed: the preprocessor does not treat
        // braces as grouping, so the comma between the two aliases would otherwise split it into
        // two macro arguments.
        QCOMPARE(Items.at(0).toObject().value("aliases").toArray(),
                 (QJsonArray{"GOT", "AST(GOT)"}));

        const QJsonArray Catalog = Json.value("catalog").toArray();
        // A lower bound, not an exact count, so that tests can be added to the catalogue without
        // touching this line.
        QVERIFY(Catalog.size() >= 30);
        // Serves two checks: a name already in the set is a duplicate, and after the loop the
        // default names are looked up in it.
        QSet<QString> Seen;
        for (const QJsonValue& Entry : Catalog) {
            const QJsonObject Object = Entry.toObject();
            const QString Name = Object.value("name").toString();
            QVERIFY(!Name.isEmpty());
            QVERIFY2(!Seen.contains(Name), qPrintable(Name));
            Seen.insert(Name);
            QVERIFY(Object.value("aliases").isArray());
            // An empty alias list passes, since an item may have no other label. An alias that is
            // empty or not text fails.
            for (const QJsonValue& Alias : Object.value("aliases").toArray()) {
                QVERIFY(Alias.isString() && !Alias.toString().isEmpty());
            }
        }
        // Each default item must exist in the catalogue under exactly the same name, or the two
        // lists would name one test in two ways.
        for (const QString& Name : kDefaultNames) {
            QVERIFY2(Seen.contains(Name), qPrintable(Name));
        }
    }

    // Follows a PUT to its three effects: the editor's list becomes the one sent, another
    // account's list stays as it was, and extraction for the editor looks for the new items. It
    // ends by emptying the list, so no later test may count on items of this account without
    // storing its own.
    void putReplacesOnlyThatAccountsItems() {
        const QByteArray Body =
            R"({"items":[{"name":"尿酸","aliases":["UA"]},{"name":"AST","aliases":[]}]})";
        const auto Put = Send("PUT", QStringLiteral("/api/extraction/items"), FEditorToken, Body);
        QCOMPARE(Put.Status, 200);

        // Reads the list back with a separate GET, which shows that it was stored and not merely
        // accepted. 尿酸 comes before AST, the order in which they were sent.
        const QJsonArray Items = GetItems(FEditorToken).value("items").toArray();
        QCOMPARE(Names(Items), (QStringList{"尿酸", "AST"}));
        QCOMPARE(Items.at(0).toObject().value("aliases").toArray(), QJsonArray{"UA"});
        QCOMPARE(Names(GetItems(FUserToken).value("items").toArray()), kDefaultNames);

        // The new list is what extraction looks for.
        const QJsonArray Results =
            Extract(FEditorToken, "UA 7.8 mg/dL\nALT 30").value("results").toArray();
        // "UA 7.8" is found through the alias and reported under the item's name 尿酸. "ALT 30"
        // gives nothing, although ALT is a test of the catalogue, because the editor's list no
        // longer holds it. Hence one result from two lines.
        QCOMPARE(Results.size(), 1);
        QCOMPARE(Results.at(0).toObject().value("name").toString(), QStringLiteral("尿酸"));

        // An empty list is a valid choice of items and must be answered with 200, unlike a body
        // whose "items" is missing.
        QCOMPARE(
            Send("PUT", QStringLiteral("/api/extraction/items"), FEditorToken, R"({"items":[]})")
                .Status,
            200);
        QVERIFY(GetItems(FEditorToken).value("items").toArray().isEmpty());
    }

    // An item found through one label keeps its value when another item's label shows up;
    // items that share a label each take that label's first value.
    void itemsSharingALabel() {
        // Two of the three items carry the same name, which PUT has to accept with 200. GOT is the
        // name of one item and has AST as an alias, so the label AST belongs to all three.
        const QByteArray Items =
            R"({"items":[{"name":"AST","aliases":[]},)"
            R"({"name":"GOT","aliases":["AST"]},{"name":"AST","aliases":[]}]})";
        QCOMPARE(Send("PUT", QStringLiteral("/api/extraction/items"), FEditorToken, Items).Status,
                 200);
        QStringList Actual;
        const QJsonObject Json = Extract(FEditorToken, QStringLiteral("GOT 40\nAST 25\nAST 30"));
        for (const QJsonValue& Value : Json.value("results").toArray()) {
            const QJsonObject R = Value.toObject();
            Actual << R.value("name").toString() + u'|' + R.value("value").toString();
        }
        // "GOT 40" gives the second item 40. "AST 25" gives the first and third items 25, while
        // the second keeps its 40. "AST 30" changes nothing, as all three have a value by then.
        // The results stand in item order, with both AST items present.
        QCOMPARE(Actual, (QStringList{"AST|25", "GOT|40", "AST|25"}));
        QCOMPARE(
            Send("PUT", QStringLiteral("/api/extraction/items"), FEditorToken, R"({"items":[]})")
                .Status,
            200);
    }

    // Each row holds a raw body and the last step of the path at which the service must report the
    // error: a member name, an array index written as text, or "body" when the body as a whole is
    // unusable.
    void putRejectsMalformedItems_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("lastLoc");

        QTest::newRow("not JSON") << QByteArray("items=1") << QStringLiteral("body");
        QTest::newRow("array at top")
            << QByteArray(R"([{"name":"A","aliases":[]}])") << QStringLiteral("body");
        QTest::newRow("items missing") << QByteArray(R"({"list":[]})") << QStringLiteral("items");
        QTest::newRow("items is an object")
            << QByteArray(R"({"items":{"name":"A"}})") << QStringLiteral("items");
        // The wrong element itself is at fault, so the path ends in its index, 0, and not in a
        // member name.
        QTest::newRow("element is a string")
            << QByteArray(R"({"items":["A"]})") << QStringLiteral("0");
        QTest::newRow("name missing")
            << QByteArray(R"({"items":[{"aliases":[]}]})") << QStringLiteral("name");
        QTest::newRow("name is a number")
            << QByteArray(R"({"items":[{"name":5,"aliases":[]}]})") << QStringLiteral("name");
        // Two blanks are no name: the text is not empty, yet it must be refused like a missing
        // one.
        QTest::newRow("name is blank")
            << QByteArray(R"({"items":[{"name":"  ","aliases":[]}]})") << QStringLiteral("name");
        QTest::newRow("aliases missing")
            << QByteArray(R"({"items":[{"name":"A"}]})") << QStringLiteral("aliases");
        // Text with a comma is not split into aliases for the sender; anything but an array is
        // refused.
        QTest::newRow("aliases is text")
            << QByteArray(R"({"items":[{"name":"A","aliases":"B, C"}]})")
            << QStringLiteral("aliases");
        // "B" at index 0 is valid and null at index 1 is not, so the path must end in 1. This
        // tells apart an error in one alias from an error in the whole list, which ends in
        // "aliases".
        QTest::newRow("alias is null")
            << QByteArray(R"({"items":[{"name":"A","aliases":["B",null]}]})")
            << QStringLiteral("1");
    }

    // Checks the status, then where the first error is located, then that nothing was stored. The
    // last check is why this test uses the account with the default items: a body refused halfway
    // through must not leave part of its items behind.
    void putRejectsMalformedItems() {
        QFETCH(QByteArray, body);
        QFETCH(QString, lastLoc);

        const auto Reply = Send("PUT", QStringLiteral("/api/extraction/items"), FUserToken, body);
        QCOMPARE(Reply.Status, 422);
        const QJsonArray Detail =
            QJsonDocument::fromJson(Reply.Body).object().value("detail").toArray();
        // first() may not be called on an empty array, so this check has to come before it.
        QVERIFY(!Detail.isEmpty());
        const QJsonValue Last = Detail.first().toObject().value("loc").toArray().last();
        // The path mixes texts and numbers. toString() on a number gives an empty string, so an
        // index is turned into text first: 1 becomes "1" and can be compared with the column.
        QCOMPARE(Last.isDouble() ? QString::number(Last.toInt()) : Last.toString(), lastLoc);
        QCOMPARE(Names(GetItems(FUserToken).value("items").toArray()), kDefaultNames);
    }

    // Two kinds of refusal are kept apart: 422 for a body that is malformed or lacks a text, 413
    // for one that is too large.
    void extractRejectsMalformedRequests_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");

        QTest::newRow("not JSON") << QByteArray("text=AST 25") << 422;
        QTest::newRow("text missing") << QByteArray(R"({"txt":"AST 25"})") << 422;
        QTest::newRow("text is a number") << QByteArray(R"({"text":25})") << 422;
        QTest::newRow("array") << QByteArray(R"(["AST 25"])") << 422;
        // The byte 0xFF cannot occur in UTF-8, so the body must be refused and not repaired with a
        // replacement character. The blank after \xff also ends the escape in the source; without
        // it the digits 25 would be read as part of it.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"text\":\"AST \xff 25\"}") << 422;
        // One character over: 1024 * 1024 + 1 is 1,048,577. The letter takes one byte in UTF-8, so
        // counting bytes or characters gives the same result.
        QTest::newRow("text over 1 MiB")
            << "{\"text\":\"" + QByteArray(1024 * 1024 + 1, 'a') + "\"}" << 413;
        // The lower of the two text sizes, again by one: 262,145 characters. It must be refused
        // with the same status, although the body is far smaller than in the rows around it.
        QTest::newRow("text over 256 KiB")
            << "{\"text\":\"" + QByteArray(256 * 1024 + 1, 'a') + "\"}" << 413;
        // Refused by its size before it is parsed, though the text in it is short.
        QTest::newRow("body over 2 MiB")
            << "{\"text\":\"AST 25\"" + QByteArray(2 * 1024 * 1024, ' ') + "}" << 413;
    }

    // Besides the status, each refusal has to be a JSON object with a "detail" member, also when
    // the size alone was the reason.
    void extractRejectsMalformedRequests() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const auto Reply =
            Send("POST", QStringLiteral("/api/extraction/extract"), FUserToken, body);
        QCOMPARE(Reply.Status, status);
        QVERIFY(QJsonDocument::fromJson(Reply.Body).object().contains("detail"));
    }

    // Each expected row is "name|value|unit|reference|flag", in the order of the items.
    void extractValues_data() {
        // Chooses the account, and with it both the items looked for and the order of the results.
        // A row whose text names a test outside the eight defaults needs true, or that line gives
        // nothing.
        QTest::addColumn<bool>("catalog"); // false: the default items
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        // The words of the header line must not become results. In the second line the flag stands
        // between value and unit, yet it ends up in the fifth field: fields are told apart by what
        // they are, not by their position.
        QTest::newRow("columns separated by blanks")
            << false
            << QStringLiteral("項目名      結果   単位   基準値\nAST(GOT)    25     U/L    "
                              "13-30\nALT(GPT)    52  H  U/L    10-42")
            << QStringList{"AST|25|U/L|13-30|", "ALT|52|U/L|10-42|H"};
        // Full-width characters come out in their ordinary form and the wave in the range becomes
        // a hyphen, so "３０～１４９" is expected as "30-149". The report prints HbA1c first, but the
        // results keep the order of the items.
        QTest::newRow("full-width digits, letters and blanks")
            << false
            << QStringLiteral("ＨｂＡ１ｃ　６．２　％　４．６－６．２\n中性脂肪　１５２　ｍｇ／ｄＬ"
                              "　３０～１４９　Ｈ")
            << QStringList{"TG|152|mg/dL|30-149|H", "HbA1c|6.2|%|4.6-6.2|"};
        QTest::newRow("tab separated")
            << false
            << QStringLiteral("LDLコレステロール\t145\tmg/dL\t65-139\tH\nHDLコレステロール\t38\tmg/"
                              "dL\t40-90\tL")
            << QStringList{"HDL-C|38|mg/dL|40-90|L", "LDL-C|145|mg/dL|65-139|H"};
        // An arrow up counts as H and "*L" as L, and either may stand between the value and its
        // unit.
        QTest::newRow("arrows and starred flags")
            << false
            << QStringLiteral("血糖 126 ↑ mg/dL 73-109\nクレアチニン 0.45 *L mg/dL 0.46-0.79")
            << QStringList{"Cr|0.45|mg/dL|0.46-0.79|L", "BS|126|mg/dL|73-109|H"};
        // The value is a text, not a number: converting it would turn "0.80" into 0.8 and lose the
        // printed precision.
        QTest::newRow("value keeps its literal text")
            << false << QStringLiteral("クレアチニン(血清)  0.80  mg/dL  0.46-0.79  H")
            << QStringList{"Cr|0.80|mg/dL|0.46-0.79|H"};
        // No blank separates "35H" or "98mg/dL", so the number has to end where the flag or unit
        // begins. The brackets around a range are dropped.
        QTest::newRow("flag and unit attached to the value")
            << false << QStringLiteral("AST 35H U/L 13-30\n血糖 98mg/dL (73-109)")
            << QStringList{"AST|35|U/L|13-30|H", "BS|98|mg/dL|73-109|"};
        // "35H" is kept because H is a flag. In "12S" or "1O0" the letter stands where a digit
        // was, and reporting 12 or 1 would give a plausible but wrong result, so the item gets
        // none. The later line of previous results, with LDL-C 140, ALT 40 and TG 120, must not
        // fill the gap either.
        QTest::newRow("a digit misread as a letter leaves no value")
            << false
            << QStringLiteral(
                   "LDL-C 12S mg/dL\nHbA1c S.8 %\nTG 1O0 mg/dL\nALT 3]5 U/L\nAST 35H U/L\n"
                   "BS 9l\nCK 12I U/L\nLD 3] U/L\nHDL-C 4! mg/dL\nCr 1,2S\n"
                   "白血球数 6,5OO /μL\n前回 LDL-C 140 ALT 40 TG 120\n"
                   "アルブミン 4、4 g/dL 4.1-5.1\n総蛋白 7。3 g/dL\nCRP 0・21 mg/dL\n"
                   "TG 7。 3\nHDL-C 7 。3\nLDL-C 4、 4\nBS 0､21\nCK 0｡21")
            << QStringList{"AST|35|U/L||H"};
        // Put back only where one place for the point alone makes a possible value: "112"
        // for Cr may be 1.12 or 11.2 (renal failure), so it gives none, and no later line
        // stands in for it.
        QTest::newRow("a decimal point lost where the layout prints decimals")
            << true
            << QStringLiteral(
                   "クレアチニン 112 mg/dL (0.46-0.79) H\nHbA1c 58 % 4.6-6.2\n"
                   "アルブミン 25 g/dL 4.1-5.1\nカリウム 21 mmol/L (3.G-4.8)\nAST 35 U/L 13-30\n"
                   "前回 Cr 0.52 HbA1c 5.6")
            << QStringList{"AST|35|U/L|13-30|", "アルブミン|2.5|g/dL|4.1-5.1|",
                           "カリウム|2.1|mmol/L||", "HbA1c|5.8|%|4.6-6.2|"};
        // The values a doctor must see: far outside the range, yet possible as printed.
        QTest::newRow("markedly abnormal values stand as printed")
            << true
            << QStringLiteral("BUN 72 mg/dL 8.0-20.0 H\nAST 1250 U/L 13.0-30.0 H\n"
                              "クレアチニン 3 mg/dL 0.46-0.79 H\nCRP 35.2 mg/dL 0.00-0.14 H")
            << QStringList{"AST|1250|U/L|13.0-30.0|H", "尿素窒素|72|mg/dL|8.0-20.0|H",
                           "Cr|3|mg/dL|0.46-0.79|H", "CRP|35.2|mg/dL|0.00-0.14|H"};
        // A range with decimals alone is no reason to move the point: 1 and 15 stand as printed.
        // Both lie above their ranges and still have an empty flag, since a flag is taken from the
        // report and not worked out from the range.
        QTest::newRow("a whole number near a range with decimals")
            << false << QStringLiteral("Cr 1 mg/dL 0.46-0.79\nHbA1c 15 % 4.6-6.2")
            << QStringList{"Cr|1|mg/dL|0.46-0.79|", "HbA1c|15|%|4.6-6.2|"};
        // No placement of a point makes these possible, or more than the layout tells is
        // needed to choose one: no value rather than a guess.
        QTest::newRow("impossible values give no value")
            << true
            << QStringLiteral("HbA1c 580 % 4.6-6.2\nナトリウム 14 mmol/L 138-145\n"
                              "Cr 0.0008 mg/dL 0.46-0.79\nカリウム 4.1 mmol/L\n"
                              "TG 3 mg/dL\nアルブミン 45 g/dL")
            << QStringList{"カリウム|4.1|mmol/L||"};
        // "4 maxt" and "5. g/dL" may have lost digits and give nothing. Albumin 25 beside 4.1-5.1
        // becomes 2.5, but urea nitrogen 45 beside 8.0-20.0 stands. The unit is returned as it was
        // read, "mig/dL" included, and "7.2H%" splits into value, flag and unit.
        QTest::newRow("digits beside a misread unit or a lost point")
            << true
            << QStringLiteral("HDLコレステロール 4 maxt (40-96)\nヘモグロビン 5. g/dL (11.6-14.8)\n"
                              "アルブミン 25 g/dl. (4.1-5.1)\nAST 25 IU/l\n"
                              "白血球数 5.2 ×10³/uL\nLDLコレステロール 128 mig/dL (70-139)\n"
                              "尿素窒素 45 ng日, (8.0-20.0)\n尿酸 25 ng日, (2.1-7.0)\nHbA1c 7.2H%")
            << QStringList{"AST|25|IU/l||",
                           "アルブミン|2.5|g/dl.|4.1-5.1|",
                           "尿素窒素|45|ng日,|8.0-20.0|",
                           "LDL-C|128|mig/dL|70-139|",
                           "HbA1c|7.2|%||H",
                           "白血球数|5.2|×10³/uL||"};
        // Several results in a row: the header tells which is today's.
        QTest::newRow("a cumulative table, oldest first")
            << true
            << QStringLiteral("項目 2024/06/04 2024/08/27 2024/11/05 単位 基準値\n"
                              "AST 58 44 31 U/L 13-30\nCr 0.71 0.69 0.70 mg/dL 0.46-0.79\n"
                              "ALT 77 29 U/L 10-42")
            << QStringList{"AST|31|U/L|13-30|", "Cr|0.70|mg/dL|0.46-0.79|"};
        // A date misread in the header ("2024/01/05" for 11/05) would move today's column.
        QTest::newRow("a cumulative header with its dates out of order")
            << true
            << QStringLiteral("項目 2024/06/04 2024/08/27 2024/01/05 単位 基準値\n"
                              "AST 58 44 31 U/L 13-30\nALT 29 U/L 10-42")
            << QStringList{"ALT|29|U/L|10-42|"};
        // The header puts 今回, this visit, before 前回, the previous one, so of "35 H 41 H" the first
        // pair counts. ALT has a single number, which is taken as this visit's.
        QTest::newRow("today's result, then the previous one")
            << true
            << QStringLiteral("項目 今回 前回 単位 基準値\nAST 35 H 41 H U/L 13-30\n"
                              "ALT 48 U/L 10-42")
            << QStringList{"AST|35|U/L|13-30|H", "ALT|48|U/L|10-42|"};
        // With the columns swapped, AST takes the second number, 35. ALT's lone 48 could be the
        // previous result and gives none. The second header replaces the first, so TG below it has
        // one result column again and keeps its 120.
        QTest::newRow("the previous result first")
            << true
            << QStringLiteral("検査項目 前回値 今回値 基準値\nAST 41 35 13-30\nALT 48 10-42\n"
                              "項目 結果 単位 基準値\nTG 120 mg/dL 30-149")
            << QStringList{"AST|35||13-30|", "TG|120|mg/dL|30-149|"};
        // Three numbers in a row cannot be told apart without a header, so AST and ALP give
        // nothing. ALT has one number and needs no header to explain it.
        QTest::newRow("results side by side that no header explains")
            << true
            << QStringLiteral("AST 58 44 31 U/L 13-30\nALP 130 。 101 。 95UL 38-113\n"
                              "ALT 29 U/L 10-42")
            << QStringList{"ALT|29|U/L|10-42|"};
        // The first date line lost its caption words, and ALP below it gives nothing. The second
        // is a readable header with the dates in ascending order, so AST takes the last of its
        // numbers, 31, in spite of the dashes before them.
        QTest::newRow("results side by side after a speck read as a word")
            << true
            << QStringLiteral("i 2024/06/04 2024/08/27 2024/11/05 ty WPA\n"
                              "ALP    ーー    130    101    95 U/L    38-113\n"
                              "項目 2024/06/04 2024/08/27 2024/11/05 単位 基準値\n"
                              "AST ーー 58 44 31 U/L 13-30")
            << QStringList{"AST|31|U/L|13-30|"};
        // "48 52" with its column gap lost reads "4852": beside 10-42 it is no lone result.
        QTest::newRow("today's and the previous result run together")
            << true
            << QStringLiteral("項目 今回 前回 単位 基準値\nALT 4852 U/L 10-42\n"
                              "AST 35 U/L 13-30\nTG 198 mg/dL")
            << QStringList{"AST|35|U/L|13-30|"};
        // A first visit leaves the previous column blank: a lone result stands unless it may
        // be two run together, or a word before it may be today's misread one.
        QTest::newRow("a first visit under today's and the previous column")
            << true
            << QStringLiteral("項目 今回 前回 単位 基準値\nCRP 1.52 mg/dL 0.00-0.14\n"
                              "AST 120 U/L 13-30\nALT 89 U/L 10-42\nγ-GTP ーー 29 U/L 13-64\n"
                              "TG Z9 98 mg/dL 30-149\nCr <0.30 mg/dL 0.46-0.79\n尿蛋白 (-)\n"
                              "HDL-C 4241 mg/dL 40-90\nLDL-C 142 mg/dL")
            << QStringList{"AST|120|U/L|13-30|", "ALT|89|U/L|10-42|", "Cr|<0.30|mg/dL|0.46-0.79|",
                           "CRP|1.52|mg/dL|0.00-0.14|", "尿蛋白|(-)|||"};
        // The range is recognised by its form and set aside first. The two numbers left, 29 and
        // 31, then match the two result columns in the header's order, which makes 31 this
        // visit's.
        QTest::newRow("the range first, then the previous and today's result")
            << true << QStringLiteral("項目 前回 今回 基準値 単位\nALT 10-42 29 31 U/L")
            << QStringList{"ALT|31|U/L|10-42|"};
        // The dash before 5.9 might be a sign or dirt, so HbA1c gives nothing. "尿糖 0" is no valid
        // dipstick result, and the later "尿糖 (-)" must not replace it: a line that was found but
        // could not be read still uses up the item.
        QTest::newRow("a speck before a number, and a dipstick's (-) read as 0")
            << true
            << QStringLiteral("項目 結果 単位 基準値\nHbA1c    - 5.9    %    4.9-6.0\n"
                              "CRP (+)\n尿糖 0\n尿蛋白 occ 0)    (-)\n尿糖 (-)")
            << QStringList{"CRP|(+)|||"};
        // For 尿蛋白 the only readable sign is the one in the reference column, and reporting it
        // would invent a normal result. The other lines show that brackets can hold different
        // things: a limit goes to the reference, "10^3/μL" to the unit, and a remark such as the
        // one after 血糖 is dropped.
        QTest::newRow("a dipstick result misread beside its reference")
            << true
            << QStringLiteral("項目 結果 単位 基準値 判定\n尿蛋白 ..………... (24)    (-)\n"
                              "尿糖 -)    (-)\neGFR (60以上) 72.4 mL/min/1.73m²\n"
                              "白血球数 (10^3/μL) 6.5\n血糖 (負荷後2時間) 140 mg/dL")
            << QStringList{"eGFR|72.4|mL/min/1.73m²|60以上|", "BS|140|mg/dL||",
                           "白血球数|6.5|10^3/μL||", "尿糖|(-)|||"};
        // A unit one character off the test's own: its limits refuse what it cannot hold.
        QTest::newRow("a value in a unit misread by a character")
            << true
            << QStringLiteral("アルブミン 42 gidL 41-51\n総蛋白 7.2 gidL 6.6-8.1\n"
                              "Cr 0.8 mg/dI 0.46-0.79\n")
            << QStringList{"総蛋白|7.2|gidL|6.6-8.1|", "Cr|0.8|mg/dI|0.46-0.79|"};
        // The same kind of test may be reported as a sign or as an amount, so 250 with its unit is
        // accepted for 尿糖.
        QTest::newRow("a dipstick test measured")
            << true << QStringLiteral("尿糖 250 mg/dL\n尿蛋白 (-)")
            << QStringList{"尿蛋白|(-)|||", "尿糖|250|mg/dL||"};
        // The header promises one result, so the first entry is it: "(2+)" is reported and the
        // "(-)" after it is not. For HbA1c the stray 96 stands where the unit belongs; 6.4 is
        // kept, but neither a unit nor a range is taken from beyond it.
        QTest::newRow("a header of one result column")
            << true
            << QStringLiteral("項目 結果 単位 基準値\n尿蛋白 (2+) (-)\nHbA1c 6.4 96 4.9-6.0\n"
                              "尿糖 (-) (-)")
            << QStringList{"HbA1c|6.4|||", "尿蛋白|(2+)|||", "尿糖|(-)|||"};
        // Without the header, "(2+) (-)" could be two results or a result and its reference, and
        // "6.4 96" two results. Both lines now give nothing, and only the unambiguous 尿糖 remains.
        QTest::newRow("the same without a header")
            << true << QStringLiteral("尿蛋白 (2+) (-)\nHbA1c 6.4 96 4.9-6.0\n尿糖 (-)")
            << QStringList{"尿糖|(-)|||"};
        // AST shows that two plain numbers under this header are resolved to the first. In the ALT
        // line a stray dash stands between them and the range has lost its own, so no result is
        // expected.
        QTest::newRow("a speck between today's and the previous result")
            << true
            << QStringLiteral("項目 今回 前回 単位 基準値\nALT 48 - 52 U/L 1042\n"
                              "AST 35 41 U/L 13-30")
            << QStringList{"AST|35|U/L|13-30|"};
        // A limit word or a hyphen between two numbers marks the reference even when it comes
        // first. "0.14以下 0.08" therefore gives 0.08 as the value and not the 0.14 next to the
        // name.
        QTest::newRow("the reference column before the result")
            << true
            << QStringLiteral("CRP 0.14以下 0.08 mg/dL\neGFR (60以上) 72.4 mL/min/1.73m²\n"
                              "HbA1c 4.9-6.0 5.7 %")
            << QStringList{"eGFR|72.4|mL/min/1.73m²|60以上|", "HbA1c|5.7|%|4.9-6.0|",
                           "CRP|0.08|mg/dL|0.14以下|"};
        // As a reader splits it: "0.14 以下" is still the reference, not the result.
        QTest::newRow("a blank before the limit's word")
            << true << QStringLiteral("CRP 0.14 以下 0.08 mg/dL\neGFR 60 以上 72.4 mL/min/1.73m²")
            << QStringList{"eGFR|72.4|mL/min/1.73m²|60以上|", "CRP|0.08|mg/dL|0.14以下|"};
        // The unit has to end at the bracket, or "mEq/L（138-145）" would be taken as one unit. The
        // L after the bracketed limit of eGFR is its flag.
        QTest::newRow("a range run into the unit or the value")
            << true
            << QStringLiteral("Na：141 mEq/L（138-145）\neGFR：55.3 mL/min/1.73m²（60以上）L\n"
                              "AST 25(13-30)")
            << QStringList{"AST|25||13-30|", "eGFR|55.3|mL/min/1.73m²|60以上|L",
                           "ナトリウム|141|mEq/L|138-145|"};
        // The wave of "4.9〜6.0" read as a percent sign: a range, not a previous result beside
        // today's; read high to low it is no range.
        QTest::newRow("a range whose wave reads as a percent sign")
            << true << QStringLiteral("HbA1c 6.1(H) 4.9%6.0 %\nヘマトクリット 45.2 48.9%38.6")
            << QStringList{"HbA1c|6.1|%|4.9-6.0|H"};
        // "45 ↑" read as 451: with no flag read and 45 high too, either may be printed.
        QTest::newRow("an arrow read as a last digit")
            << true
            << QStringLiteral("ALT 451 U/L 10-42\nγ-GTP 711 U/L 13-64\nBS 1111 mg/dL 73-109\n"
                              "AST 451 U/L 13-30 H\nLD 121 U/L 124-222\nCK 1250 U/L 59-248")
            << QStringList{"AST|451|U/L|13-30|H", "LD|121|U/L|124-222|", "CK|1250|U/L|59-248|"};
        // "L 38" read as 138 on a page that prints its flags before the values: with no flag
        // read and 38 low, either may be printed. A high value whose 1 would leave it inside or
        // above its range, or that carries its flag, stands; so does every value on a page
        // whose flags do not lead.
        QTest::newRow("a flag before a low value read as a leading 1")
            << true
            << QStringLiteral("HDL-C 138 mg/dL 40-90\nAST H 145 U/L 13-30\nALT 125 U/L 10-42\n"
                              "TG 149 mg/dL 40-149\nLDL-C H 160 mg/dL 65-139")
            << QStringList{"AST|145|U/L|13-30|H", "ALT|125|U/L|10-42|", "LDL-C|160|mg/dL|65-139|H",
                           "TG|149|mg/dL|40-149|"};
        // Where the limits table does not know the test, only its own range tells a lost
        // point; where it does, FT4 121 could be 12.1 as well as 1.21. Neither is put back.
        QTest::newRow("a Heisei date is no flag before a value")
            << true << QStringLiteral("生年月日 H5.3.12\nHDL-C 138 mg/dL 40-90\nAST H 45 U/L 13-30")
            << QStringList{"AST|45|U/L|13-30|H", "HDL-C|138|mg/dL|40-90|"};
        // "FT4 1.21 ng/dL 0.90-1.70" with every point lost: no range to go by, but FT4 never
        // reaches 121 ng/dL.
        QTest::newRow("a lost point beside a range that lost its points too")
            << true << QStringLiteral("FT4 121 ng/dL 090-170\nTSH 2.15 μIU/mL 0.50-5.00")
            << QStringList{"TSH|2.15|μIU/mL|0.50-5.00|"};
        // 350 may be 35.0 with its point lost, as the range prints one decimal, so CA125 gives
        // nothing. CRP 40 stands as printed, although its range has decimals too.
        QTest::newRow("a lost point beside a range with decimals")
            << true
            << QStringLiteral(
                   "CA125 350 U/mL 0.0-35.0\nCRP 40 mg/dL 0.00-0.14\nFT4 121 ng/dL 0.90-1.70")
            << QStringList{"CRP|40|mg/dL|0.00-0.14|"};
        // Here the flag H follows its value, so the page does not print flags first and the 1 in
        // 138 cannot be a misread L. The same HDL-C line gives nothing on a page whose flags lead.
        QTest::newRow("a high value on a page whose flags follow")
            << true << QStringLiteral("HDL-C 138 mg/dL 40-90\nAST 145 U/L 13-30 H")
            << QStringList{"AST|145|U/L|13-30|H", "HDL-C|138|mg/dL|40-90|"};
        // A slashed zero read as 9 turns "0.00-0.14" into "9.99-9.14": that line's value is as
        // misread as its range, and on a page with several such lines every number is.
        QTest::newRow("a range read high to low")
            << true << QStringLiteral("CRP 9.21 mg/dL 9.99-9.14 H\nAST 25 U/L 13-30")
            << QStringList{"AST|25|U/L|13-30|"};
        // Two ranges run from high to low, 9.99-9.14 and 9.4-1.5, so digits on the whole page are
        // in doubt. Albumin 4.9 is dropped although its own range looks fine. The sign (-) holds
        // no digit and stays. With one such line, as in the row before, only that line is lost.
        QTest::newRow("a page read with one digit for another")
            << true
            << QStringLiteral("CRP 9.21 mg/dL 9.99-9.14 H\n総ビリルビン 1.9 mg/dL 9.4-1.5\n"
                              "アルブミン 4.9 g/dL 4.1-5.1\n尿蛋白 (-)")
            << QStringList{"尿蛋白|(-)|||"};
        // A flag that disagrees with value and range means one of the three was misread, and the
        // line is dropped: 4.9 lies inside 4.1-5.1 yet carries L. HbA1c 58 would be 5.8 with its
        // point put back, which H contradicts. The three lines kept agree: 250 is above 30, 38
        // below 40 and 0.30 above 0.14.
        QTest::newRow("a flag its value contradicts")
            << true
            << QStringLiteral("アルブミン 4.9 g/dL 4.1-5.1 L\nTG 120 mg/dL 30-149 H\n"
                              "HbA1c 58 % 4.6-6.2 H\nLDL-C 150 mg/dL 140以下 L\n"
                              "HDL-C 38 mg/dL 40-90 L\nAST 250 U/L 13-30 H\nCRP 0.30 mg/dL ≦0.14 H")
            << QStringList{"AST|250|U/L|13-30|H", "HDL-C|38|mg/dL|40-90|L",
                           "CRP|0.30|mg/dL|≦0.14|H"};
        // "4.200" beside 3,300〜8,600 is probably 4,200, but it is dropped, not rewritten. The same
        // digits are kept where they are possible in the printed unit: 4.200 in millions lies
        // inside 3.86-4.92.
        QTest::newRow("a thousands separator read as a point")
            << true
            << QStringLiteral("白血球数 4.200 /μL 3,300〜8,600\nAST 1.250 U/L\n"
                              "血小板数 4.200 万/μL\n赤血球数 4.200 10^6/μL 3.86-4.92")
            << QStringList{"赤血球数|4.200|10^6/μL|3.86-4.92|", "血小板数|4.200|万/μL||"};
        // The points lost all along the row, and the unit misread: the power of ten still tells
        // that 452 is no count of red cells in millions.
        QTest::newRow("a count in a misread power of ten")
            << true << QStringLiteral("RBC 452 10°6hL 386-492\nWBC 6.8 10°3/uL 3.3-8.6")
            << QStringList{"白血球数|6.8|10°3/uL|3.3-8.6|"};
        // The power of ten is enough to judge by, even without the rest of the unit. 452 is
        // refused in millions, 215 in thousands fits and is kept, and 68 beside 3.3-8.6 is
        // refused.
        QTest::newRow("a count in a power of ten that lost its /μL")
            << true
            << QStringLiteral("RBC 452 10^6L 386-492\nPLT 215 10^3L 158-348\n"
                              "WBC 68 10°3/uL 3.3-8.6")
            << QStringList{"血小板数|215|10^3L|158-348|"};
        // 4 against a lower limit of 3,300 and 0.05 against one of 25 are too far off to be real
        // results. Both lines are dropped, which leaves an empty list.
        QTest::newRow("a thousand times below its own range")
            << true
            << QStringLiteral("白血球数 4 10^2/μL 3,300-8,600\nフェリチン 0.05 ng/mL 25-250")
            << QStringList{};
        // The unit unread: a value no unit of the test allows has a digit too many, and one
        // that some unit allows a thousand times over may have its comma read as a point.
        QTest::newRow("a count that fits none of its units")
            << true
            << QStringLiteral("検査項目結果基準値単位\n赤血球数    1398    - 386て492    X10447pL\n"
                              "白血球数    5.600 3.300て8,60 )/uL\n"
                              "血小板数 234000\nヘモグロビン 13.6")
            << QStringList{"ヘモグロビン|13.6|||", "血小板数|234000|||"};
        QTest::newRow("a test outside the catalogue keeps what is printed")
            << false << QStringLiteral("Cr 0.8 mg/dL\nシスタチンC 112 mg/L 0.56-0.87")
            << QStringList{"Cr|0.8|mg/dL||"};
        // The neighbouring column's name was not recognised: its range and unit are not
        // this test's, and this test's value is not judged by them.
        QTest::newRow("the next column is another test's")
            << false
            << QStringLiteral("AST 25 U/L ｶﾘｳﾑ 4.1 mmol/L 3.6-4.8\n"
                              "血糖 98 mg/dL 尿酸 5.2 mg/dL 2.1-7.0\n"
                              "ALT 18 U/L 10-42 22\nTG 120 mg/dL 基準値 30-149\n"
                              "HbA1c 6.1 (NGSP) % 4.6-6.2")
            << QStringList{"AST|25|U/L||", "ALT|18|U/L|10-42|", "TG|120|mg/dL|30-149|",
                           "BS|98|mg/dL||", "HbA1c|6.1|%|4.6-6.2|"};
        // The bar is a line of the printed table and must not be read as a 1, which would turn 12
        // into 121. Inside a name it may stand for 1, as misreadNames_data shows.
        QTest::newRow("a table rule beside a value")
            << false << QStringLiteral("AST 12| U/L\nALT 15|| U/L")
            << QStringList{"AST|12|U/L||", "ALT|15|U/L||"};
        // The last number of the range ends before the letter: "6.0H" is the upper limit 6.0 and
        // the flag H.
        QTest::newRow("flag attached to the range")
            << false << QStringLiteral("HbA1c 6.4% 4.9-6.0H\nAST 10 U/L 13-30L")
            << QStringList{"AST|10|U/L|13-30|L", "HbA1c|6.4|%|4.9-6.0|H"};
        // "H 262" read as "H262": taken only where the printed range bears the flag out.
        QTest::newRow("flag before the value, its blank lost")
            << true
            << QStringLiteral("総コレステロール H262 mg/dL (142-248)\nHDL-C L38 mg/dL (40-90)\n"
                              "TG H45 mg/dL (30-149)\nLDL-C H120 mg/dL\n"
                              "ヘモグロビン L2.5 g/dL 13.7-16.8\neGFR H72.4 mL/min/1.73m2 60以上\n"
                              "項目 前回 今回 単位 基準値\nAST H41 H35 U/L 13-30")
            << QStringList{"AST|35|U/L|13-30|H", "総コレステロール|262|mg/dL|142-248|H",
                           "HDL-C|38|mg/dL|40-90|L"};
        // The range arrives in three pieces, "30", "〜" and "149", and has to be joined before the
        // numbers are counted, or the line would seem to hold several results.
        QTest::newRow("flag before the value, range with blanks")
            << false << QStringLiteral("TG  H 188  mg/dL  30 〜 149")
            << QStringList{"TG|188|mg/dL|30-149|H"};
        // The second label ends the fields of the first, so each test keeps its own range.
        QTest::newRow("two tests on one line")
            << false << QStringLiteral("AST 25 U/L 13-30    ALT 18 U/L 10-42")
            << QStringList{"AST|25|U/L|13-30|", "ALT|18|U/L|10-42|"};
        // The result carries the item's name and not the alias found in the text: GOT is reported
        // as AST. A bracketed remark or a colon after the label is skipped.
        QTest::newRow("an alias names the item")
            << false
            << QStringLiteral("GOT 30 IU/L\nヘモグロビンA1c(NGSP) 5.6 %\nグルコース: 101 mg/dL")
            << QStringList{"AST|30|IU/L||", "BS|101|mg/dL||", "HbA1c|5.6|%||"};
        QTest::newRow("results follow the order of the items")
            << false << QStringLiteral("HbA1c 5.9 %\nALT 20 U/L\nAST 22 U/L")
            << QStringList{"AST|22|U/L||", "ALT|20|U/L||", "HbA1c|5.9|%||"};
        // A later value of the same item is ignored, not added or used in place of the first.
        QTest::newRow("first value of an item wins")
            << false << QStringLiteral("AST 25 U/L\nAST 99 U/L") << QStringList{"AST|25|U/L||"};
        // A label has to be a whole word. Cr is the start of both CRP and CRE, and reporting
        // either line as Cr would put another test's number under it.
        QTest::newRow("labels inside longer words are not matches")
            << false
            << QStringLiteral(
                   "CRP 0.12 mg/dL\nCRE 0.8 mg/dL\nnon-HDLコレステロールではない\nHbA1cX 5")
            << QStringList{};
        // A dash before a label does not decide the matter by itself. "non-HDL" and "U-ALB" are
        // different tests and give nothing, the dash in γ-GTP is part of the name, and "S-Cr" is
        // still found as Cr.
        QTest::newRow("a name after a word and a dash is that word's")
            << true
            << QStringLiteral("non-HDLコレステロール H224 mg/dL (90-149)\nnon-HDL-C 150 mg/dL\n"
                              "nonーHDLコレステロール 150 mg/dL\nU-ALB 12 mg/L\n"
                              "γ-GTP 45 U/L\nS-Cr 0.80 mg/dL")
            << QStringList{"γ-GTP|45|U/L||", "Cr|0.80|mg/dL||"};
        // Both numbers are written as limits here, so neither can be taken as the reference of the
        // other, and CRP gives no result.
        QTest::newRow("a result given as a limit before the printed one")
            << true << QStringLiteral("CRP 0.02 以下 mg/dL <0.30\nTG 120 mg/dL 30-149")
            << QStringList{"TG|120|mg/dL|30-149|"};
        // The first line names AST without a value and does not use up the item, so the 17 on the
        // next line is taken. This differs from a value that is there but unreadable.
        QTest::newRow("a label without a value is skipped")
            << false << QStringLiteral("AST ALT HbA1c\nAST 17") << QStringList{"AST|17|||"};
        QTest::newRow("nothing to find")
            << false << QStringLiteral("診察のご案内\n次回 来院してください") << QStringList{};
        // The sign is part of the printed meaning and stays: "<0.03" is the value, "≧60" the
        // reference.
        QTest::newRow("one-sided references")
            << true << QStringLiteral("eGFR 65.3 mL/min/1.73m2 ≧60\nCRP <0.03 mg/dL 0.14以下")
            << QStringList{"eGFR|65.3|mL/min/1.73m2|≧60|", "CRP|<0.03|mg/dL|0.14以下|"};
        // The comma in "6,500" is kept in value and range alike. In the second range the wave
        // becomes a hyphen, while the numbers stay as printed.
        QTest::newRow("thousands separators and counts")
            << true
            << QStringLiteral("白血球数 6,500 /μL 3,300-8,600\n血小板数 23.4 万/μL 15.8〜34.8")
            << QStringList{"白血球数|6,500|/μL|3,300-8,600|", "血小板数|23.4|万/μL|15.8-34.8|"};
        // A bracketed sign and a word are both returned as printed; 陰性 is not rewritten as (-).
        QTest::newRow("qualitative results") << true << QStringLiteral("尿蛋白 (-)\n尿糖 陰性")
                                             << QStringList{"尿蛋白|(-)|||", "尿糖|陰性|||"};
        QTest::newRow("long names are preferred over short aliases")
            << true
            << QStringLiteral(
                   "総コレステロール 210 mg/dL 142-248\nLDL-C 120 mg/dL\nγ－ＧＴＰ 45 U/L 13-64")
            << QStringList{"γ-GTP|45|U/L|13-64|", "総コレステロール|210|mg/dL|142-248|",
                           "LDL-C|120|mg/dL||"};
        QTest::newRow("recognition misreadings") << true << QStringLiteral("y-GTP 80 U/L 13-64 H")
                                                 << QStringList{"γ-GTP|80|U/L|13-64|H"};
    }

    void extractValues() {
        QFETCH(bool, catalog);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);

        const QJsonObject Json = Extract(catalog ? FCatalogToken : FUserToken, text);
        // Needed for the rows that expect no results: a missing member would also turn into an
        // empty array and match them.
        QVERIFY(Json.value("results").isArray());
        QStringList Actual;
        for (const QJsonValue& Value : Json.value("results").toArray()) {
            const QJsonObject R = Value.toObject();
            QStringList Fields;
            // This order fixes the layout of the expected rows. Each member must be present as a
            // text, because toString() on a missing one gives an empty string and would pass for a
            // field that was not printed.
            for (const char* Member : {"name", "value", "unit", "reference", "flag"}) {
                QVERIFY2(R.value(Member).isString(), Member);
                Fields << R.value(Member).toString();
            }
            Actual << Fields.join(u'|');
        }
        // Compares the complete list, so a result that should have been dropped fails the row just
        // as a missing one does.
        QCOMPARE(Actual, expected);
    }

    // Names as recognition misreads them find their own item; names of other tests that look
    // alike never do. Each expected row is "name|value|unit", with the whole catalogue.
    void misreadNames_data() {
        // Unlike extractValues_data, there is no column for the account or for reference and flag:
        // what counts is which item a name finds and that its number stays with it.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("l for 1") << QStringLiteral("HbAlc 6.4 %") << QStringList{"HbA1c|6.4|%"};
        QTest::newRow("I for 1") << QStringLiteral("HbAIc 6.4 %") << QStringList{"HbA1c|6.4|%"};
        QTest::newRow("bar for 1") << QStringLiteral("HbA|c 6.4 %") << QStringList{"HbA1c|6.4|%"};
        // Two characters stand for the single 1 here; the doubled backslash in the source is one
        // in the text. Comparing names character by character would not find this one.
        QTest::newRow("backslash and I for 1")
            << QStringLiteral("HbA\\Ic 6.4 %") << QStringList{"HbA1c|6.4|%"};
        QTest::newRow("I for l") << QStringLiteral("AIT(GPT) 31 U/L") << QStringList{"ALT|31|U/L"};
        QTest::newRow("1 for l") << QStringLiteral("HD1-C 52 mg/dL")
                                 << QStringList{"HDL-C|52|mg/dL"};
        QTest::newRow("0 for O") << QStringLiteral("G0T 24 U/L") << QStringList{"AST|24|U/L"};
        QTest::newRow("o for O") << QStringLiteral("T-Cho 210 mg/dL")
                                 << QStringList{"総コレステロール|210|mg/dL"};
        QTest::newRow("y for γ") << QStringLiteral("y-GTP 88 U/L") << QStringList{"γ-GTP|88|U/L"};
        QTest::newRow("Y for γ, no dash")
            << QStringLiteral("YGTP 88 U/L") << QStringList{"γ-GTP|88|U/L"};
        QTest::newRow("long sound mark for dash")
            << QStringLiteral("γーGTP 88 U/L") << QStringList{"γ-GTP|88|U/L"};
        QTest::newRow("dash variants") << QStringLiteral("T‐Bil 0.8 mg/dL\nLDL−C 120 mg/dL")
                                       << QStringList{"総ビリルビン|0.8|mg/dL", "LDL-C|120|mg/dL"};
        QTest::newRow("blank inside a name") << QStringLiteral("Hb A1c 6.4 %\nγ GTP 88 U/L")
                                             << QStringList{"γ-GTP|88|U/L", "HbA1c|6.4|%"};
        QTest::newRow("blank inside a Japanese name")
            << QStringLiteral("ヘモグロビン A1c 6.4 %\n中性 脂肪 152 mg/dL")
            << QStringList{"TG|152|mg/dL", "HbA1c|6.4|%"};
        // 展素窒素 and 尿素室素 are both misreadings of 尿素窒素. The first line gives 14 and the second finds
        // the same item again, so its 15 is ignored and three results come from four lines.
        QTest::newRow("kanji and kana that print alike")
            << QStringLiteral("展素窒素 14 mg/dL\n尿素室素 15 mg/dL\nクレアテニン 0.80 mg/dL\n"
                              "HDLコレスチロール 52 mg/dL")
            << QStringList{"尿素窒素|14|mg/dL", "Cr|0.80|mg/dL", "HDL-C|52|mg/dL"};
        QTest::newRow("full-width misreading")
            << QStringLiteral("ＨｂＡｌｃ　６．４　％") << QStringList{"HbA1c|6.4|%"};
        QTest::newRow("half-width katakana")
            << QStringLiteral("ｸﾚｱﾁﾆﾝ 0.80 mg/dL\nﾍﾓｸﾞﾛﾋﾞﾝA1c 6.4 %")
            << QStringList{"Cr|0.80|mg/dL", "HbA1c|6.4|%"};
        // A 6 inside a name may be a G, so "T6" is TG and the value is the 210 after it. The row
        // further down with "TG6" marks the limit of this rule.
        QTest::newRow("6 for G") << QStringLiteral("T6 210 H mg/dL") << QStringList{"TG|210|mg/dL"};
        QTest::newRow("hiragana for katakana")
            << QStringLiteral("へモグロビンAlc 5.8 % (4.6-6.2)") << QStringList{"HbA1c|5.8|%"};
        QTest::newRow("voicing marks lost in blur")
            << QStringLiteral("へモクロビン 11.6-14.8 12.9 g/dL\n総ヒリルヒン 0.9 mg/dL\n"
                              "アルフミン 4.2 g/dL")
            << QStringList{"総ビリルビン|0.9|mg/dL", "アルブミン|4.2|g/dL",
                           "ヘモグロビン|12.9|g/dL"};
        QTest::newRow("kanji that print alike")
            << QStringLiteral("総重白 6.8 g/dL 6.6-8.1") << QStringList{"総蛋白|6.8|g/dL"};
        // The row of dots must not become part of the name. The unit is returned as read, with the
        // z, because the lenient comparison serves to find names and not to correct units.
        QTest::newRow("the small 2 of m² misread, leaders run into the name")
            << QStringLiteral("eGFR.................. 12.8 mL/min/1.73mz    60以上    L")
            << QStringList{"eGFR|12.8|mL/min/1.73mz"};
        QTest::newRow("kanji for katakana")
            << QStringLiteral("クレアチ二ン 0.84 mg/dL\nト口ポニン 0.01")
            << QStringList{"Cr|0.84|mg/dL"};
        QTest::newRow("kanji misread for 糖") << QStringLiteral("血精 112 mg/dL\n尿縛 (-)")
                                              << QStringList{"BS|112|mg/dL", "尿糖|(-)|"};
        QTest::newRow("柄 for 糖") << QStringLiteral("血柄 98 mg/dL") << QStringList{"BS|98|mg/dL"};
        QTest::newRow("D for b in a serif face")
            << QStringLiteral("HDAlc(NGSP) H 6.8 % (4.9-6.0)") << QStringList{"HbA1c|6.8|%"};
        QTest::newRow("件 for 性")
            << QStringLiteral("中件脂肪 H 245 mg/dL (40-149)") << QStringList{"TG|245|mg/dL"};
        QTest::newRow("misread names on one line")
            << QStringLiteral("AST 24 U/L  AIT 31 U/L  y-GTP 88 U/L")
            << QStringList{"AST|24|U/L", "ALT|31|U/L", "γ-GTP|88|U/L"};

        QTest::newRow("AST is not ALT")
            << QStringLiteral("AST 24 U/L") << QStringList{"AST|24|U/L"};
        QTest::newRow("ALT is not AST")
            << QStringLiteral("ALT 31 U/L") << QStringList{"ALT|31|U/L"};
        QTest::newRow("Hb is not HbA1c")
            << QStringLiteral("Hb 14.2 g/dL") << QStringList{"ヘモグロビン|14.2|g/dL"};
        QTest::newRow("HbA1c is not Hb")
            << QStringLiteral("HbAlc 6.4 %") << QStringList{"HbA1c|6.4|%"};
        // Leniency has limits: "HbA" lacks its end and could be more than one test, and a 5 in
        // place of S is not accepted.
        QTest::newRow("a cut name is no name")
            << QStringLiteral("HbA 6.4 %\nA5T 24 U/L") << QStringList{};
        QTest::newRow("BS is not BUN") << QStringLiteral("BUN 15 mg/dL\nBS 98 mg/dL")
                                       << QStringList{"尿素窒素|15|mg/dL", "BS|98|mg/dL"};
        QTest::newRow("LD, LDH and LDL") << QStringLiteral("LDL 120 mg/dL\nLDH 180 U/L")
                                         << QStringList{"LD|180|U/L", "LDL-C|120|mg/dL"};
        // A 1 may stand for an L in a name, so "LD 1" could be taken for LDL with ".5" left over.
        // The digit must stay with its number, which gives LD and 1.5.
        QTest::newRow("a value is not read into a name")
            << QStringLiteral("LD 1.5 U/L") << QStringList{"LD|1.5|U/L"};
        QTest::newRow("a value right after a name is not read into it")
            << QStringLiteral("LD150 U/L") << QStringList{"LD|150|U/L"};
        QTest::newRow("MCH is not MCHC") << QStringLiteral("MCHC 33.0 %\nMCH 30.1 pg")
                                         << QStringList{"MCH|30.1|pg", "MCHC|33.0|%"};
        // Upper and lower case decide here: "CA" is never taken as Ca, not even in "CA 1.5", which
        // gives nothing. In "CA 125 8" the first number belongs to the name and 8 is the value.
        QTest::newRow("tumour markers are not Ca")
            << QStringLiteral("CA 19-9 12.0 U/mL\nCA 125 8 U/mL\nCA15-3 9 U/mL\nCA 72-4 3.1 U/mL\n"
                              "CA 1.5\nCa 9.2 mg/dL")
            << QStringList{"カルシウム|9.2|mg/dL", "CA19-9|12.0|U/mL", "CA125|8|U/mL",
                           "CA15-3|9|U/mL", "CA72-4|3.1|U/mL"};
        // Only the second line counts. NA is not accepted for Na, although case is relaxed
        // elsewhere, as for "T-Cho".
        QTest::newRow("NA is not Na")
            << QStringLiteral("NA 140\nNa 141") << QStringList{"ナトリウム|141|"};
        QTest::newRow("CRP is not Cr")
            << QStringLiteral("CRP 0.12 mg/dL") << QStringList{"CRP|0.12|mg/dL"};
        QTest::newRow("a value starting with 6 is not a name")
            << QStringLiteral("ALT 61 U/L\nAST 61U/L\nCK 6lU/L")
            // "6lU/L" is 61 with its 1 read as l: CK is found, and gives no value rather than 6.
            << QStringList{"AST|61|U/L", "ALT|61|U/L"};
        // After a complete name the 6 is the value, with or without a blank. Reading it as a G
        // would lose both the name and the result.
        QTest::newRow("a 6 beside a name is a value")
            << QStringLiteral("TG6 mg/dL\nCr 6") << QStringList{"Cr|6|", "TG|6|mg/dL"};
        QTest::newRow("血清 is not 血糖")
            << QStringLiteral("血清 112 mg/dL\n血清鉄 80 μg/dL") << QStringList{"血清鉄|80|μg/dL"};
        QTest::newRow("ID is not LD")
            << QStringLiteral("患者ID 0123\nID: 4567\nI-D 33\nＩＤ 89\nLD 180")
            << QStringList{"LD|180|"};
        // The exception to ID does not cover every two-letter name: CI is read as Cl. The
        // full-width line finds the same item again and its 103 is ignored.
        QTest::newRow("I for l in a two-letter name")
            << QStringLiteral("CI 102 mmol/L\nＣＩ 103") << QStringList{"クロール|102|mmol/L"};
        // A blank inside a name is tolerated when the pieces are longer, as in "Hb A1c", but
        // single letters are too weak to be joined.
        QTest::newRow("one-letter words are not a name")
            << QStringLiteral("T B 0.8\nB S 98") << QStringList{};
        // "Crl" starts with Cr, but what follows the label is a letter that may have been
        // something else, so the name is not cut short to make it fit.
        QTest::newRow("a misread letter does not end a name early")
            << QStringLiteral("Crl 0.8\nHbl 14.2") << QStringList{};
    }

    // Runs each text against the account that holds the whole catalogue, so a misread name has
    // every test to be confused with.
    void misreadNames() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);

        QStringList Actual;
        for (const QJsonValue& Value : Extract(FCatalogToken, text).value("results").toArray()) {
            const QJsonObject R = Value.toObject();
            Actual << R.value("name").toString() + u'|' + R.value("value").toString() + u'|' +
                          R.value("unit").toString();
        }
        QCOMPARE(Actual, expected);
    }

    // However confusions are folded, no two tests of the catalogue come to share a name.
    void everyCatalogueNameFindsOnlyItsItem() {
        const QJsonArray Catalog = GetItems(FCatalogToken).value("catalog").toArray();
        for (const QJsonValue& Entry : Catalog) {
            const QJsonObject Item = Entry.toObject();
            const QString Name = Item.value("name").toString();
            // The item's own name is checked along with its aliases, since each of them has to
            // lead to the same item.
            QStringList Labels{Name};
            for (const QJsonValue& Alias : Item.value("aliases").toArray()) {
                Labels << Alias.toString();
            }
            for (const QString& Label : Labels) {
                // A result that no test's limits judge: the name is what is tested here.
                const QJsonArray Results = Extract(FCatalogToken, Label + QStringLiteral(" (+)"))
                                               .value("results")
                                               .toArray();
                // Exactly one result: none means the label is not recognised, two mean that
                // another test answers to it as well. The account's items are the catalogue
                // itself, so every possible clash can show up.
                QVERIFY2(Results.size() == 1, qPrintable(Label));
                const QString Found = Results.at(0).toObject().value("name").toString();
                QVERIFY2(Found == Name, qPrintable(Label + QStringLiteral(" finds ") + Found));
                QCOMPARE(Results.at(0).toObject().value("value").toString(), QStringLiteral("(+)"));
            }
        }
    }

    // The date is expected in ISO form whatever calendar or notation the report uses. Many rows
    // expect null: where the date of the examination is in doubt, none is given instead of a
    // likely one.
    void examDate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("date"); // empty: null

        QTest::newRow("slashes") << QStringLiteral("採取日 2024/05/01")
                                 << QStringLiteral("2024-05-01");
        // A speck read as a point in the day: "1.2" is no day, and the date is unreadable.
        QTest::newRow("a point inside the day")
            << QStringLiteral("採血日 2024/09/1.2") << QString();
        QTest::newRow("a point inside an era date's day")
            << QStringLiteral("受診日 R6.8.2.0") << QString();
        QTest::newRow("hyphens without zeros")
            << QStringLiteral("検査日: 2024-5-1") << QStringLiteral("2024-05-01");
        QTest::newRow("kanji") << QStringLiteral("2024年5月1日 受付")
                               << QStringLiteral("2024-05-01");
        QTest::newRow("full-width")
            << QStringLiteral("採血日　２０２４／０５／０１") << QStringLiteral("2024-05-01");
        // Era years are counted from 1, so the sixth year of Reiwa is 2018 + 6 = 2024.
        QTest::newRow("Reiwa letter")
            << QStringLiteral("採取 R6.5.1") << QStringLiteral("2024-05-01");
        QTest::newRow("Reiwa kanji")
            << QStringLiteral("令和6年5月1日") << QStringLiteral("2024-05-01");
        // 元 stands for the first year of an era and counts as 1, which gives 2019.
        QTest::newRow("first Reiwa year")
            << QStringLiteral("令和元年5月1日") << QStringLiteral("2019-05-01");
        // Heisei 31 is 1988 + 31 = 2019. This is the last day of the era.
        QTest::newRow("Heisei letter")
            << QStringLiteral("H31.4.30 採取") << QStringLiteral("2019-04-30");
        QTest::newRow("Heisei kanji")
            << QStringLiteral("平成31年4月30日") << QStringLiteral("2019-04-30");
        QTest::newRow("birth date is not the exam date")
            << QStringLiteral("生年月日 1960/01/02\n検体採取日 2024/05/01")
            << QStringLiteral("2024-05-01");
        QTest::newRow("sampling date wins over report date")
            << QStringLiteral("報告日 2024/05/03\n採取日 2024/05/01")
            << QStringLiteral("2024-05-01");
        // Without a sampling caption the first date counts, not the latest.
        QTest::newRow("otherwise the first date")
            << QStringLiteral("受付 2024/05/02\n報告 2024/05/03") << QStringLiteral("2024-05-02");
        QTest::newRow("the sampling date after the report date on its line")
            << QStringLiteral("報告日 2024/11/20 採取日 2024/11/18")
            << QStringLiteral("2024-11-18");
        // Fifty days between sampling and report are accepted. The row with ten months between
        // them, further down, is refused as a misread date.
        QTest::newRow("a culture reported weeks later")
            << QStringLiteral("採取日 2024/10/01\n報告日 2024/11/20")
            << QStringLiteral("2024-10-01");
        QTest::newRow("the birth date on the sampling date's line")
            << QStringLiteral("受診日 2024年7月9日　生年月日 1979年2月28日\n報告日 2024年7月16日")
            << QStringLiteral("2024-07-09");
        // The date after 前回 is the previous visit's and does not make this visit's date doubtful.
        QTest::newRow("the previous visit's date")
            << QStringLiteral("採血日 2024年11月5日　前回 2024年8月6日")
            << QStringLiteral("2024-11-05");
        QTest::newRow("the previous sampling date")
            << QStringLiteral("前回採血日 2024/08/06\n採血日 2024/11/05")
            << QStringLiteral("2024-11-05");
        QTest::newRow("this visit's caption, its sampling misread")
            << QStringLiteral("今回生日 2024年11月5日\n患者 佐々木様 生年月日 1966年8月8日")
            << QStringLiteral("2024-11-05");
        QTest::newRow("a note of this visit's changes is no date of it")
            << QStringLiteral("受付 2024/11/05\n※今回より基準値を変更しました(2024年4月1日)")
            << QStringLiteral("2024-11-05");
        QTest::newRow("impossible date") << QStringLiteral("2024/13/45") << QString();
        // The caption is garbled, so nothing says that this is a birth date. Being the only date
        // in the text is not enough to make it the date of the examination.
        QTest::newRow("a birth date whose caption was misread")
            << QStringLiteral("氏名 千年月日昭和58年6月1日") << QString();
        // Worked out when the test runs, two months ahead, so it stays in the future. A fixed date
        // would one day be past and the row would fail.
        QTest::newRow("a date in the future")
            << QStringLiteral("採取日 %1")
                   .arg(QDate::currentDate().addMonths(2).toString(QStringLiteral("yyyy/MM/dd")))
            << QString();
        // Beside words no caption explains, a date may be any date: the previous visit's here.
        QTest::newRow("a date beside a garbled caption")
            << QStringLiteral("Rin 2024811558 削回 2024年5月6日\n山本様") << QString();
        // Not sure: no date rather than another one, or a month read wrongly.
        QTest::newRow("the sampling date unreadable")
            << QStringLiteral("報告日 2024/11/20\n採取日 2024/1l/18") << QString();
        // The sampling date is there but cannot be read. Falling back to the report date would
        // give a date a week off that looks right.
        QTest::newRow("the exam date unreadable beside the report date")
            << QStringLiteral("受診日 Re.8.20 報告日 R6.8.27") << QString();
        // The next caption follows at once, so the date after it is the report's and must not be
        // taken for the missing one.
        QTest::newRow("the exam date missing beside the report date")
            << QStringLiteral("受診日　報告日 2024/08/27") << QString();
        QTest::newRow("the sampling date before its caption")
            << QStringLiteral("2024/05/01 採血日\n報告日 2024/05/03")
            << QStringLiteral("2024-05-01");
        QTest::newRow("a sampling caption run into a reception caption")
            << QStringLiteral("報告日 2024/05/03\n検体受付日 2024/05/02")
            << QStringLiteral("2024-05-02");
        // 採血 follows a date that already belongs to 報告日 and has none of its own. Its presence
        // still means that a sampling date was printed, so the reception date is not used instead.
        QTest::newRow("a sampling caption whose date is another caption's")
            << QStringLiteral("報告日 2024/05/03 採血\n受付 2024/05/02") << QString();
        QTest::newRow("the sampling date does not exist")
            << QStringLiteral("報告日 2024/03/01\n採取日 2024/02/30") << QString();
        // Neither of the two is preferred when they differ, even by a day.
        QTest::newRow("two sampling dates disagree")
            << QStringLiteral("採取日 2024/11/18\n検体採取日 2024/11/19") << QString();
        QTest::newRow("months before the report date")
            << QStringLiteral("採取日 2024年1月5日\n報告日 2024年11月6日") << QString();
        QTest::newRow("after the report date")
            << QStringLiteral("採取日 2024/11/21  報告日 2024/11/20") << QString();
        // Digits joined by hyphens resemble a date, but 0120-12-34 must not be read as one.
        QTest::newRow("phone number is no date") << QStringLiteral("TEL 0120-12-34") << QString();
        QTest::newRow("no date") << QStringLiteral("AST 25") << QString();
    }

    // The date does not depend on the items, so the account with the defaults is enough for all
    // rows.
    void examDate() {
        QFETCH(QString, text);
        QFETCH(QString, date);
        const QJsonValue Value = Extract(FUserToken, text).value("exam_date");
        if (date.isEmpty()) {
            // isNull() is false for a missing member, which is undefined in Qt. The service
            // therefore has to send "exam_date" as an explicit null.
            QVERIFY(Value.isNull());
        } else {
            QCOMPARE(Value.toString(), date);
        }
    }

    // Each row states which part of a line is the name. What stands around it, such as captions,
    // phone numbers, dates, honorifics and patient data, has to be cut off without losing words
    // that belong to the name.
    void institution_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("institution"); // empty: null

        QTest::newRow("clinic line") << QStringLiteral("医療法人 山田クリニック\nAST 25")
                                     << QStringLiteral("医療法人 山田クリニック");
        QTest::newRow("caption and phone removed")
            << QStringLiteral("依頼元：さくら内科医院　TEL 03-1234-5678")
            << QStringLiteral("さくら内科医院");
        QTest::newRow("postal code removed")
            << QStringLiteral("〒100-0001 千代田病院") << QStringLiteral("千代田病院");
        // The laboratory comes first in the text, yet the clinic is chosen: the kind of
        // institution outweighs the position. The next row shows that a laboratory is still
        // reported when it is the only one.
        QTest::newRow("clinic preferred over laboratory")
            << QStringLiteral("株式会社 日本臨床検査センター\nみなと診療所 御中")
            << QStringLiteral("みなと診療所");
        QTest::newRow("laboratory when no clinic")
            << QStringLiteral("株式会社 日本臨床検査センター")
            << QStringLiteral("株式会社 日本臨床検査センター");
        QTest::newRow("full-width letters")
            << QStringLiteral("ＡＢＣクリニック") << QStringLiteral("ABCクリニック");
        QTest::newRow("kanji date on its line")
            << QStringLiteral("さくら内科クリニック 2024年5月1日")
            << QStringLiteral("さくら内科クリニック");
        QTest::newRow("slashed date on its line")
            << QStringLiteral("さくら内科クリニック 2024/05/01")
            << QStringLiteral("さくら内科クリニック");
        QTest::newRow("era date on its line")
            << QStringLiteral("さくら内科クリニック　令和６年５月１日")
            << QStringLiteral("さくら内科クリニック");
        QTest::newRow("era letter date on its line")
            << QStringLiteral("さくら内科クリニック R6.5.1")
            << QStringLiteral("さくら内科クリニック");
        QTest::newRow("date caption on its line")
            << QStringLiteral("医療機関: 医療法人 山田クリニック 採取日: 2024-5-1")
            << QStringLiteral("医療法人 山田クリニック");
        QTest::newRow("date before the name")
            << QStringLiteral("2024/05/01 みなと病院") << QStringLiteral("みなと病院");
        QTest::newRow("phone after the name")
            << QStringLiteral("みなと病院 Tel:03-1234-5678") << QStringLiteral("みなと病院");
        QTest::newRow("patient after the name")
            << QStringLiteral("みなと病院 患者ID 000123") << QStringLiteral("みなと病院");
        // A wide gap marks the next column and ends the name. A single blank does not, as the
        // first row keeps the one inside its name.
        QTest::newRow("columns after the name")
            << QStringLiteral("みなと病院    山田 太郎 様") << QStringLiteral("みなと病院");
        QTest::newRow("honorific and date") << QStringLiteral("さくら台クリニック 様 2024/05/01")
                                            << QStringLiteral("さくら台クリニック");
        QTest::newRow("none") << QStringLiteral("AST 25 U/L") << QString();
    }

    void institution() {
        QFETCH(QString, text);
        QFETCH(QString, institution);
        const QJsonValue Value = Extract(FUserToken, text).value("institution");
        if (institution.isEmpty()) {
            // As with the date, the member has to be present and null, not left out.
            QVERIFY(Value.isNull());
        } else {
            QCOMPARE(Value.toString(), institution);
        }
    }

    // Puts together what the other tests check one by one: three dates with different captions, a
    // clinic and a laboratory, full-width columns and a mixed-width line in one text. It guards
    // against rules that work alone but disturb each other.
    void wholeReport() {
        const QString Report =
            QStringLiteral("臨床検査報告書\n"
                           "さくら台クリニック 様\n"
                           "患者ID 000123   生年月日 昭和35年1月2日\n"
                           "採取日 令和6年5月1日   報告日 令和6年5月2日\n"
                           "項目名            結果    単位     基準値\n"
                           "ＡＳＴ（ＧＯＴ）   ３２    Ｕ／Ｌ   １３－３０   Ｈ\n"
                           "ＡＬＴ（ＧＰＴ）   ２８    Ｕ／Ｌ   １０－４２\n"
                           "中性脂肪          １５２   ｍｇ／ｄＬ ３０－１４９ Ｈ\n"
                           "HbA1c(NGSP)      5.20    %        4.6-6.2\n"
                           "株式会社 みらい臨床検査センター  TEL 03-0000-0000\n");
        const QJsonObject Json = Extract(FUserToken, Report);
        // The text holds a birth date, a sampling date and a report date, the last two on one
        // line. The sampling date, Reiwa 6, is the one expected.
        QCOMPARE(Json.value("exam_date").toString(), QStringLiteral("2024-05-01"));
        QCOMPARE(Json.value("institution").toString(), QStringLiteral("さくら台クリニック"));
        const QJsonArray Results = Json.value("results").toArray();
        QCOMPARE(Names(Results), (QStringList{"AST", "ALT", "TG", "HbA1c"}));
        // HbA1c is the fourth item found, at index 3. The final zero of 5.20 must survive in a
        // full report too.
        QCOMPARE(Results.at(3).toObject().value("value").toString(), QStringLiteral("5.20"));
        QCOMPARE(Results.at(0).toObject().value("flag").toString(), QStringLiteral("H"));
    }
};

// The main function uses a QCoreApplication, so the tests run without a display. The include below
// brings in the meta-object code, which is needed here because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TExtractionTest)
#include "tExtraction.moc"
