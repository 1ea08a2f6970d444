// Glyph shapes told apart on real fonts' ink, as sharp as printed and blurred as in a photo.
#include <QtTest>

#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include "reading/uGlyphShapes.h"

namespace {

// AText drawn black on white in AFamily, its digits about 28 pixels high (the height the
// recognizer scales a page's text to), blurred by ABlur pixels, made black and white and cut
// to its ink.
TGlyphInk Rendered(const QString& AFamily, bool ABold, const QString& AText, int ABlur) {
    QFont font(AFamily);
    font.setPixelSize(38);
    font.setBold(ABold);
    QImage page(120, 120, QImage::Format_Grayscale8);
    page.fill(255);
    {
        QPainter painter(&page);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, 120, 120), Qt::AlignCenter, AText);
    }
    if (ABlur > 0) {
        const QImage sharp = page;
        for (int y = ABlur; y < page.height() - ABlur; ++y) {
            for (int x = ABlur; x < page.width() - ABlur; ++x) {
                int sum = 0;
                for (int dy = -ABlur; dy <= ABlur; ++dy)
                    for (int dx = -ABlur; dx <= ABlur; ++dx)
                        sum += sharp.constScanLine(y + dy)[x + dx];
                page.scanLine(y)[x] = uchar(sum / ((2 * ABlur + 1) * (2 * ABlur + 1)));
            }
        }
    }
    int left = page.width(), top = page.height(), right = -1, bottom = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (page.constScanLine(y)[x] < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    TGlyphInk ink(std::max(0, right - left + 1), std::max(0, bottom - top + 1));
    for (int y = 0; y < ink.Height(); ++y)
        for (int x = 0; x < ink.Width(); ++x)
            if (page.constScanLine(top + y)[left + x] < 128)
                ink.Set(x, y);
    return ink;
}

} // namespace

class TGlyphShapesTest : public QObject {
    Q_OBJECT

private slots:
    // An arrow after a value is told from the 1 or 7 the engine took it for, in the report
    // designs' fonts, sharp and blurred; a 1 or 7 never passes for an arrow (that would cut a
    // digit from a value).
    void upArrow_data() {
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
                    QTest::addRow("%s%s%s", qPrintable(family), bold ? " bold" : "",
                                  blur ? ", blurred" : "")
                        << family << bold << blur;
    }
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

    // Specks and slivers are no arrows.
    void tooLittleInk() {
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
