// Glyph shapes told apart on real faces' ink, as sharp as printed and blurred as in a photo.
#include <QtTest>

#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include "reading/uGlyphShapes.h"

namespace {

enum class TZeroMark { None, Slash, Dot };

// AText drawn black on white in AFamily, its digits about 28 pixels high (the height the
// recognizer scales a page's text to), with a slash or a dot drawn inside its ink as in the
// faces that mark their zeros.
QImage Drawn(const QString& AFamily, bool ABold, const QString& AText,
             TZeroMark AMark = TZeroMark::None) {
    QFont font(AFamily);
    font.setPixelSize(38);
    font.setBold(ABold);
    QImage page(160, 120, QImage::Format_Grayscale8);
    page.fill(255);
    QPainter painter(&page);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, page.width(), page.height()), Qt::AlignCenter, AText);
    if (AMark != TZeroMark::None) {
        const QRectF box =
            painter.boundingRect(QRect(0, 0, page.width(), page.height()), Qt::AlignCenter, AText);
        const QFontMetricsF metrics(font);
        const QRectF ink =
            metrics.tightBoundingRect(AText).translated(box.left(), box.top() + metrics.ascent());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, ABold ? 4.5 : 3));
        const QPointF centre = ink.center();
        if (AMark == TZeroMark::Slash)
            painter.drawLine(centre + QPointF(-ink.width() * 0.3, ink.height() * 0.3),
                             centre + QPointF(ink.width() * 0.3, -ink.height() * 0.3));
        else
            painter.drawEllipse(centre, ink.width() * 0.1, ink.width() * 0.1);
    }
    return page;
}

// APage blurred by ABlur pixels, made black and white and cut to its ink.
TGlyphInk InkOf(QImage APage, int ABlur) {
    if (ABlur > 0) {
        const QImage sharp = APage;
        for (int y = ABlur; y < APage.height() - ABlur; ++y) {
            for (int x = ABlur; x < APage.width() - ABlur; ++x) {
                int sum = 0;
                for (int dy = -ABlur; dy <= ABlur; ++dy)
                    for (int dx = -ABlur; dx <= ABlur; ++dx)
                        sum += sharp.constScanLine(y + dy)[x + dx];
                APage.scanLine(y)[x] = uchar(sum / ((2 * ABlur + 1) * (2 * ABlur + 1)));
            }
        }
    }
    int left = APage.width(), top = APage.height(), right = -1, bottom = -1;
    for (int y = 0; y < APage.height(); ++y)
        for (int x = 0; x < APage.width(); ++x)
            if (APage.constScanLine(y)[x] < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    TGlyphInk ink(std::max(0, right - left + 1), std::max(0, bottom - top + 1));
    for (int y = 0; y < ink.Height(); ++y)
        for (int x = 0; x < ink.Width(); ++x)
            if (APage.constScanLine(top + y)[left + x] < 128)
                ink.Set(x, y);
    return ink;
}

TGlyphInk Rendered(const QString& AFamily, bool ABold, const QString& AText, int ABlur,
                   TZeroMark AMark = TZeroMark::None) {
    return InkOf(Drawn(AFamily, ABold, AText, AMark), ABlur);
}

// AGlyph with the outer third of its side cut away where a digit read as ARead is open: the
// lower left of a 9, the upper right of a 6, over AShare of its height.
TGlyphInk Opened(const TGlyphInk& AGlyph, char ARead, double AShare = 0.2) {
    const int w = AGlyph.Width(), h = AGlyph.Height();
    const bool six = ARead == '6';
    const int top = six ? h * 25 / 100 : h * 55 / 100;
    const int bottom = top + std::max(2, int(h * AShare));
    TGlyphInk opened(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool cut = y >= top && y < bottom && (six ? x >= w * 2 / 3 : x < w / 3);
            if (AGlyph.At(x, y) && !cut)
                opened.Set(x, y);
        }
    return opened;
}

// The report designs' faces, regular and bold, sharp and blurred (only regular and sharp where
// AOnlyRegularSharp).
void AddFaces(bool AOnlyRegularSharp = false) {
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("blur");
    const QStringList families{
        QStringLiteral("Noto Sans CJK JP"),      QStringLiteral("Noto Serif CJK JP"),
        QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("DejaVu Sans"),
        QStringLiteral("DejaVu Serif"),          QStringLiteral("DejaVu Sans Mono")};
    for (const QString& family : families)
        for (const bool bold : {false, true})
            for (const int blur : {0, 1})
                if (!AOnlyRegularSharp || (!bold && blur == 0))
                    QTest::addRow("%s%s%s", qPrintable(family), bold ? " bold" : "",
                                  blur ? ", blurred" : "")
                        << family << bold << blur;
}

} // namespace

class TGlyphShapesTest : public QObject {
    Q_OBJECT

private slots:
    // An arrow after a value is told from the 1 or 7 the engine took it for, in the report
    // designs' fonts, sharp and blurred; a 1 or 7 never passes for an arrow (that would cut a
    // digit from a value).
    void upArrow_data() { AddFaces(); }
    void upArrow() {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(int, blur);
        QVERIFY2(LooksLikeUpArrow(Rendered(family, bold, QStringLiteral("↑"), blur)), "↑");
        for (const QString& other :
             {QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("↓"), QStringLiteral("4"),
              QStringLiteral("T"), QStringLiteral("l"), QStringLiteral("I"), QStringLiteral("|")})
            QVERIFY2(!LooksLikeUpArrow(Rendered(family, bold, other, blur)), qPrintable(other));
    }

    // A plus-minus sign read as a plus is told by the bar under it ("(+)" for a printed "(±)"
    // would report a slight positive as a positive); a plus, and the kanji and signs like it,
    // never pass for one.
    void plusMinus_data() { AddFaces(); }
    void plusMinus() {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(int, blur);
        QEXPECT_FAIL("Noto Serif CJK JP, blurred", "this blur leaves none of the hairline bars",
                     Continue);
        QVERIFY2(LooksLikePlusMinus(Rendered(family, bold, QStringLiteral("±"), blur)), "±");
        for (const QString& other :
             {QStringLiteral("+"), QStringLiteral("土"), QStringLiteral("十"), QStringLiteral("干"),
              QStringLiteral("="), QStringLiteral("-"), QStringLiteral("1"), QStringLiteral("4"),
              QStringLiteral("∓")})
            QVERIFY2(!LooksLikePlusMinus(Rendered(family, bold, other, blur)), qPrintable(other));
    }

    // A zero, plain or with a slash or a dot inside, read as a 6, an 8 or a 9 is told for the
    // zero it is; a 6, an 8 or a 9 stays what it was read as, and is never taken for a zero.
    void misreadZero_data() { AddFaces(); }
    void misreadZero() {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(int, blur);
        const QString zero = QStringLiteral("0");
        for (const TZeroMark mark : {TZeroMark::None, TZeroMark::Slash, TZeroMark::Dot})
            for (const char read : {'6', '8', '9'})
                QVERIFY2(ZeroShapeOf(Rendered(family, bold, zero, blur, mark), read) ==
                             TZeroShape::Zero,
                         qPrintable(QStringLiteral("mark %1 read %2").arg(int(mark)).arg(read)));
        for (const char digit : {'6', '8', '9'}) {
            const TGlyphInk ink = Rendered(family, bold, QString(QChar(digit)), blur);
            QCOMPARE(ZeroShapeOf(ink, digit), TZeroShape::AsRead);
            for (const char read : {'6', '8', '9'})
                QVERIFY(ZeroShapeOf(ink, read) != TZeroShape::Zero);
        }
    }

    // A photo can break a dotted zero's outline where a 9 is open (lower left) or a 6 (upper
    // right): it must not pass for the digit read ("AST 39" for a printed 30). Its dot
    // still tells that it may be a zero, where it stands apart from the outline: a bold or a
    // blurred face joins the two, and then the dot is one more stroke of a 9.
    void brokenDottedZero_data() { AddFaces(true); }
    void brokenDottedZero() {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(int, blur);
        const TGlyphInk zero = Rendered(family, bold, QStringLiteral("0"), blur, TZeroMark::Dot);
        QCOMPARE(ZeroShapeOf(Opened(zero, '9'), '9'), TZeroShape::Unclear);
        QCOMPARE(ZeroShapeOf(Opened(zero, '6'), '6'), TZeroShape::Unclear);
        // A plain zero that the photo opened for a few rows is no 6 or 9 either.
        const TGlyphInk plain = Rendered(family, bold, QStringLiteral("0"), blur);
        QCOMPARE(ZeroShapeOf(Opened(plain, '9', 0.1), '9'), TZeroShape::Unclear);
        QCOMPARE(ZeroShapeOf(Opened(plain, '6', 0.1), '6'), TZeroShape::Unclear);
        // The digits themselves, cut the same way, have no dot to show.
        for (const char digit : {'6', '9'}) {
            const TGlyphInk ink = Rendered(family, bold, QString(QChar(digit)), blur);
            QCOMPARE(ZeroShapeOf(Opened(ink, digit), digit), TZeroShape::AsRead);
        }
    }

    // A zero read as one shows a face that dots its zeros, where its dot stands apart; a plain
    // or slashed zero, and the digits with strokes through their middle, do not.
    void dottedZero_data() { AddFaces(true); }
    void dottedZero() {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(int, blur);
        const QString zero = QStringLiteral("0");
        QVERIFY(IsDottedZero(Rendered(family, bold, zero, blur, TZeroMark::Dot)));
        // DejaVu Sans Mono dots its own zeros.
        QCOMPARE(IsDottedZero(Rendered(family, bold, zero, blur)),
                 family == QStringLiteral("DejaVu Sans Mono"));
        for (const QString& digit : {QStringLiteral("6"), QStringLiteral("8"), QStringLiteral("9")})
            QVERIFY2(!IsDottedZero(Rendered(family, bold, digit, blur)), qPrintable(digit));
    }

    // A word is cut into its characters where a column holds no ink, the dot inside a zero
    // staying with it; a count that does not come out gives nothing.
    void cutAtGaps() {
        const TGlyphInk word =
            InkOf(Drawn(QStringLiteral("DejaVu Sans Mono"), false, QStringLiteral("0.80")), 0);
        const std::vector<TGlyphInk> pieces = CutAtGaps(word, "0.80");
        QCOMPARE(pieces.size(), size_t(4));
        QVERIFY(pieces[1].Height() * 3 < pieces[0].Height()); // the point
        QCOMPARE(pieces[0].Height(), pieces[3].Height());
        QVERIFY(CutAtGaps(word, "0.800").empty());
        QVERIFY(CutAtGaps(word, "0.8").empty()); // a digit too few
        // A reading that lost the point still gets its digits' ink.
        const std::vector<TGlyphInk> lostPoint = CutAtGaps(word, "080");
        QCOMPARE(lostPoint.size(), size_t(3));
        QCOMPARE(lostPoint[1].Width(), pieces[2].Width()); // the 8, not the point
        QCOMPARE(lostPoint[1].Height(), pieces[2].Height());
        // A photo's grain in the gaps and past the ends is no character.
        TGlyphInk grainy(word.Width() + 4, word.Height());
        for (int y = 0; y < word.Height(); ++y)
            for (int x = 0; x < word.Width(); ++x)
                if (word.At(x, y))
                    grainy.Set(x + 2, y);
        grainy.Set(0, 3);
        grainy.Set(1, 3);
        grainy.Set(grainy.Width() - 1, word.Height() / 2);
        for (int x = 2; x < grainy.Width() - 2; ++x) {
            bool inked = false;
            for (int y = 0; y < grainy.Height(); ++y)
                inked = inked || grainy.At(x, y);
            if (!inked) {
                grainy.Set(x, 1); // a speck in the first gap between characters
                break;
            }
        }
        const std::vector<TGlyphInk> kept = CutAtGaps(grainy, "0.80");
        QCOMPARE(kept.size(), size_t(4));
        QCOMPARE(kept[0].Height(), pieces[0].Height());
        // Grain as large as a point: the digits are still told by their height, the point is
        // given no ink.
        for (int y = 0; y < 6; ++y)
            grainy.Set(grainy.Width() - 1, y);
        const std::vector<TGlyphInk> digits = CutAtGaps(grainy, "0.80");
        QCOMPARE(digits.size(), size_t(4));
        QCOMPARE(digits[0].Width(), pieces[0].Width());
        QCOMPARE(digits[1].Width(), 0);
        QCOMPARE(digits[3].Height(), pieces[3].Height());
        QVERIFY(CutAtGaps(grainy, "0,8").empty());
        QVERIFY(CutAtGaps(grainy, "O.80").empty()); // not a number
        const TGlyphInk dotted =
            Rendered(QStringLiteral("DejaVu Sans"), false, QStringLiteral("0"), 0, TZeroMark::Dot);
        QCOMPARE(CutAtGaps(dotted, "0").size(), size_t(1));
    }

    // Specks and slivers are no arrows, and specks under a plus are no plus-minus bar.
    void tooLittleInk() {
        TGlyphInk plusOverSpecks(9, 12);
        for (int i = 0; i < 9; ++i) {
            plusOverSpecks.Set(4, i);
            plusOverSpecks.Set(i, 4);
        }
        for (int y = 10; y < 12; ++y)
            for (const int x : {0, 1, 2, 6, 7, 8})
                plusOverSpecks.Set(x, y);
        QVERIFY(!LooksLikePlusMinus(plusOverSpecks));
        for (int x = 3; x < 6; ++x)
            for (int y = 10; y < 12; ++y)
                plusOverSpecks.Set(x, y);
        QVERIFY(LooksLikePlusMinus(plusOverSpecks)); // joined, they are a bar
        QVERIFY(!LooksLikeUpArrow(TGlyphInk(0, 0)));
        TGlyphInk line(1, 30);
        for (int y = 0; y < 30; ++y)
            line.Set(0, y);
        QVERIFY(!LooksLikeUpArrow(line));
        QVERIFY(!LooksLikeUpArrow(
            Rendered(QStringLiteral("DejaVu Sans"), false, QStringLiteral("."), 0)));
    }
};

QTEST_MAIN(TGlyphShapesTest)
#include "tGlyphShapes.moc"
