// Preparing photographed pages for recognition: scale, skew and table rules, checked
// on real JPEG pictures of lab reports.
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>

#include "reading/uLineDirection.h"
#include "reading/uPagePreparation.h"
#include "uHeldOutPages.h"
#include "uReportPages.h"

namespace {

TPixPtr Decode(const QByteArray& AJpeg) {
    return TPixPtr(
        pixReadMem(reinterpret_cast<const l_uint8*>(AJpeg.constData()), size_t(AJpeg.size())));
}

// The first of the prepared pages, or null.
TPixPtr Prepared(Pix* APhoto, const TPreparationSettings& ASettings,
                 TPreparationReport* AReport = nullptr) {
    std::vector<TPixPtr> Pages = PreparePage(APhoto, ASettings, AReport);
    return Pages.empty() ? nullptr : std::move(Pages.front());
}

// The clean table page, drawn again scaled and turned.
QByteArray Transformed(const QByteArray& APage, double AScale, double ADegrees) {
    const QImage Page = QImage::fromData(APage, "JPG");
    const QSize Size(qRound(Page.width() * AScale), qRound(Page.height() * AScale));
    QImage Out(Size, QImage::Format_RGB32);
    Out.fill(Qt::white);
    QPainter Painter(&Out);
    Painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Painter.translate(Size.width() / 2.0, Size.height() / 2.0);
    Painter.rotate(ADegrees);
    Painter.scale(AScale, AScale);
    Painter.translate(-Page.width() / 2.0, -Page.height() / 2.0);
    Painter.drawImage(0, 0, Page);
    Painter.end();
    return EncodeJpeg(Out, 90);
}

// The longest run of dark pixels along any row, after preparation.
int LongestDarkRun(Pix* APage) {
    TPixPtr Ink(pixConvertTo1(APage, 128));
    l_int32 W = 0, H = 0, D = 0;
    pixGetDimensions(Ink.get(), &W, &H, &D);
    int Longest = 0;
    for (l_int32 y = 0; y < H; ++y) {
        int Run = 0;
        for (l_int32 x = 0; x < W; ++x) {
            l_uint32 Bit = 0;
            pixGetPixel(Ink.get(), x, y, &Bit);
            Run = Bit ? Run + 1 : 0;
            Longest = std::max(Longest, Run);
        }
    }
    return Longest;
}

// A region of the page, in fractions of its size.
TPixPtr RegionOf(Pix* APage, double ALeft, double ATop, double AWidth, double AHeight) {
    const int W = pixGetWidth(APage), H = pixGetHeight(APage);
    Box* Clip = boxCreate(int(ALeft * W), int(ATop * H), int(AWidth * W), int(AHeight * H));
    TPixPtr Part(pixClipRectangle(APage, Clip, nullptr));
    boxDestroy(&Clip);
    return Part;
}

double MeanOf(Pix* APage, double ALeft, double ATop, double AWidth, double AHeight) {
    const TPixPtr Part = RegionOf(APage, ALeft, ATop, AWidth, AHeight);
    l_float32 Mean = 0;
    pixGetAverageMasked(Part.get(), nullptr, 0, 0, 1, L_MEAN_ABSVAL, &Mean);
    return Mean;
}

// The share of a region's pixels that are ink.
double InkShareOf(Pix* APage, double ALeft, double ATop, double AWidth, double AHeight) {
    const TPixPtr Part = RegionOf(APage, ALeft, ATop, AWidth, AHeight);
    const TPixPtr Ink(pixThresholdToBinary(Part.get(), 128));
    l_int32 Count = 0;
    pixCountPixels(Ink.get(), &Count, nullptr);
    return double(Count) / (double(pixGetWidth(Part.get())) * pixGetHeight(Part.get()));
}

// The report designs' Gothic at the height the recognizer scales text to.
QFont ReportFont() {
    QFont Font(QStringLiteral("Noto Sans CJK JP"));
    Font.setPixelSize(28);
    return Font;
}

// Lines of a lab report on a sheet, the sheet on a grey desk (or filling the picture), turned
// a little as a hand holds a phone, with the desk's grain as a camera gives it; with AShadow, a
// hand's shadow; with ALit, the sheet in dim light but for a lamp's bright patch on its lower
// part, so that the picture holds three levels.
QImage SheetPhoto(bool AOnDesk, bool AShadow, bool ALit = false) {
    QImage Photo(1400, 1800, QImage::Format_RGB32);
    Photo.fill(AOnDesk ? QColor(96, 96, 100) : QColor(238, 238, 234));
    QPainter Painter(&Photo);
    Painter.setRenderHint(QPainter::Antialiasing);
    const QRectF Sheet = AOnDesk ? QRectF(180, 200, 1040, 1400) : QRectF(-40, -40, 1480, 1880);
    Painter.translate(700, 900);
    Painter.rotate(2.0);
    Painter.translate(-700, -900);
    Painter.fillRect(Sheet, ALit ? QColor(150, 150, 148) : QColor(238, 238, 234));
    if (ALit) {
        Painter.fillRect(Sheet.adjusted(0, Sheet.height() * 0.6, 0, 0), QColor(238, 238, 234));
    }
    QFont Font(QStringLiteral("Noto Sans CJK JP"));
    Font.setPixelSize(30);
    Painter.setFont(Font);
    Painter.setPen(QColor(30, 30, 30));
    for (int Line = 0; Line < 18; ++Line) {
        Painter.drawText(QPointF(280, 330 + 66 * Line),
                         QStringLiteral("総コレステロール  H 262  mg/dL  (142-248)"));
    }
    Painter.resetTransform();
    if (AShadow) { // a hand's shadow over the left of the page, print still showing through
        QPolygonF Shade;
        Shade << QPointF(0, 0) << QPointF(500, 0) << QPointF(150, 1800) << QPointF(0, 1800);
        Painter.setPen(Qt::NoPen);
        Painter.setBrush(QColor(0, 0, 0, 110));
        Painter.drawPolygon(Shade);
    }
    Painter.end();
    QRandomGenerator Grain(7);
    for (int Y = 0; Y < Photo.height(); ++Y) {
        auto* Row = reinterpret_cast<QRgb*>(Photo.scanLine(Y));
        for (int X = 0; X < Photo.width(); ++X) {
            const int Noise = int(Grain.bounded(25)) - 12;
            const int G = std::clamp(qGray(Row[X]) + Noise, 0, 255);
            Row[X] = qRgb(G, G, G);
        }
    }
    return Photo;
}

} // namespace

class TPagePreparationTest : public QObject {
    Q_OBJECT

private:
    std::vector<TReportPage> FPages;
    std::vector<TReportPage> FHeldOutPages; // made when first asked for: they take seconds

    const TReportPage& HeldOutPage(const QString& AName) {
        if (FHeldOutPages.empty()) {
            FHeldOutPages = MakeHeldOutPages();
        }
        for (const TReportPage& P : FHeldOutPages) {
            if (P.Name == AName) {
                return P;
            }
        }
        qFatal("no held-out page %s", qPrintable(AName));
    }

    const TReportPage& Page(const QString& AName) {
        for (const TReportPage& P : FPages) {
            if (P.Name == AName) {
                return P;
            }
        }
        qFatal("no page %s", qPrintable(AName));
    }

private slots:
    void initTestCase() {
        setMsgSeverity(L_SEVERITY_NONE);
        FPages = MakeReportPages();
    }

    // Text of any size comes out at the size asked for, skew of either sense comes out
    // straight, and a page already right is left at its size and angle.
    void scaleAndSkew_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("degrees");
        QTest::addColumn<bool>("resized");

        QTest::newRow("as drawn") << 1.0 << 0.0 << false;
        QTest::newRow("small text, turned left") << 0.5 << -3.0 << true;
        QTest::newRow("large text, turned right") << 2.0 << 2.5 << true;
        QTest::newRow("slight turn") << 1.0 << 1.0 << false;
    }

    void scaleAndSkew() {
        QFETCH(double, scale);
        QFETCH(double, degrees);
        QFETCH(bool, resized);

        const TReportPage& Clean = Page(QStringLiteral("table-sans-30px/clean"));
        TPixPtr Photo = Decode(Transformed(Clean.Jpeg, scale, degrees));
        QVERIFY(Photo);
        TPreparationSettings Settings;
        Settings.TextHeight = 30;
        TPreparationReport Report;
        TPixPtr Ready = Prepared(Photo.get(), Settings, &Report);
        QVERIFY(Ready);

        // The page was drawn at the height asked for, so only a resized copy is scaled, back.
        if (resized) {
            QVERIFY2(std::abs(Report.Scale * scale - 1) < 0.2,
                     qPrintable(QString::number(Report.Scale)));
        } else {
            QCOMPARE(Report.Scale, 1.0f);
        }
        QVERIFY2(std::abs(Report.SkewDegrees - degrees) < 0.3,
                 qPrintable(QString::number(Report.SkewDegrees)));
        l_float32 Left = 0, Confidence = 0;
        TPixPtr Ink(pixConvertTo1(Ready.get(), 128));
        QCOMPARE(pixFindSkew(Ink.get(), &Left, &Confidence), 0);
        QVERIFY2(std::abs(Left) < 0.3, qPrintable(QString::number(Left)));
    }

    // Marks that are no lettering do not pass for the text's height: specks of sensor noise
    // and JPEG on grey paper that outnumber the characters many times over (the page would be
    // blown up with them), a seal or logo printed solid that holds much of the page's ink (the
    // page would be shrunk to nothing).
    void marksAreNoText_data() {
        QTest::addColumn<int>("specks");
        QTest::addColumn<int>("blockShare"); // the solid block's side, in 1/100 of the height

        QTest::newRow("specks") << 4000 << 0;
        QTest::newRow("a solid block") << 0 << 20;
        QTest::newRow("both") << 4000 << 20;
    }

    void marksAreNoText() {
        QFETCH(int, specks);
        QFETCH(int, blockShare);
        const TReportPage& Clean = Page(QStringLiteral("table-sans-30px/clean"));
        QImage Marked = QImage::fromData(Clean.Jpeg, "JPG").convertToFormat(QImage::Format_RGB32);
        QPainter Painter(&Marked);
        Painter.setPen(Qt::NoPen);
        Painter.setBrush(QColor(40, 40, 40));
        QRandomGenerator Random(7);
        for (int i = 0; i < specks; ++i) {
            Painter.drawRect(Random.bounded(Marked.width()), Random.bounded(Marked.height()), 1, 3);
        }
        const int Side = Marked.height() * blockShare / 100;
        Painter.drawRect(Marked.width() - Side - 10, 10, Side, Side);
        Painter.end();
        TPixPtr Photo = Decode(EncodeJpeg(Marked, 70));
        QVERIFY(Photo);
        TPreparationSettings Settings;
        Settings.TextHeight = 30; // as drawn
        TPreparationReport Report;
        QVERIFY(Prepared(Photo.get(), Settings, &Report));
        QVERIFY2(std::abs(Report.Scale - 1) <= 0.12f, qPrintable(QString::number(Report.Scale)));
    }

    // Small text on a large photo is not blown up past what can be read in reasonable memory.
    void largePhotoOfSmallText() {
        const TReportPage& Clean = Page(QStringLiteral("list-serif-22px/clean"));
        TPixPtr Photo = Decode(Clean.Jpeg);
        // The page four times over, across and down: 6 MP of 22-pixel text.
        TPixPtr Tiled(pixCreate(pixGetWidth(Photo.get()) * 4, pixGetHeight(Photo.get()) * 4, 32));
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                pixRasterop(Tiled.get(), x * pixGetWidth(Photo.get()),
                            y * pixGetHeight(Photo.get()), pixGetWidth(Photo.get()),
                            pixGetHeight(Photo.get()), PIX_SRC, Photo.get(), 0, 0);
            }
        }
        TPreparationSettings Settings;
        Settings.TextHeight = 120; // asks for fivefold
        TPreparationReport Report;
        TPixPtr Ready = Prepared(Tiled.get(), Settings, &Report);
        QVERIFY(Ready);
        QVERIFY(Report.Scale > 1);
        const double Pixels = double(pixGetWidth(Ready.get())) * double(pixGetHeight(Ready.get()));
        QVERIFY2(Pixels <= 24.5e6, qPrintable(QString::number(Pixels)));
    }

    // The table's rules are gone from the clean and the degraded photo alike (that the text
    // stays, the reports test shows: it reads these pages' text and values).
    void rulesRemoved_data() {
        QTest::addColumn<QString>("page");
        QTest::newRow("clean") << QStringLiteral("table-sans-30px/clean");
        QTest::newRow("degraded") << QStringLiteral("table-sans-30px/degraded");
    }

    void rulesRemoved() {
        QFETCH(QString, page);
        TPixPtr Photo = Decode(Page(page).Jpeg);
        TPreparationSettings Settings;
        TPixPtr Ready = Prepared(Photo.get(), Settings);
        QVERIFY(Ready);
        QVERIFY2(LongestDarkRun(Ready.get()) < 3 * Settings.TextHeight,
                 qPrintable(QString::number(LongestDarkRun(Ready.get()))));
    }

    // Whatever comes in, the engine gets grey or black and white, never nothing.
    void anyDepth_data() {
        QTest::addColumn<int>("depth");
        QTest::newRow("1 bpp") << 1;
        QTest::newRow("8 bpp") << 8;
        QTest::newRow("32 bpp") << 32;
    }

    void anyDepth() {
        QFETCH(int, depth);
        TPixPtr Photo = Decode(Page(QStringLiteral("list-serif-22px/clean")).Jpeg);
        TPixPtr Grey(pixConvertTo8(Photo.get(), 0));
        TPixPtr Input(depth == 1   ? pixConvertTo1(Grey.get(), 128)
                      : depth == 8 ? pixClone(Grey.get())
                                   : pixConvertTo32(Grey.get()));
        TPixPtr Ready = Prepared(Input.get(), {});
        QVERIFY(Ready);
        QCOMPARE(pixGetDepth(Ready.get()), 8);
    }

    // Pages with no text to measure keep their size, unless they pass the size cap; a
    // picture too small to work on is left to the engine as it came (no copies).
    void nothingToMeasure_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("dot");
        QTest::addColumn<int>("preparedWidth"); // 0: not prepared
        QTest::newRow("blank") << 800 << 600 << false << 800;
        QTest::newRow("one dot") << 800 << 600 << true << 800;
        QTest::newRow("one pixel") << 1 << 1 << false << 0;
        QTest::newRow("blank past the cap") << 8000 << 6000 << false << 5657;
    }

    void nothingToMeasure() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, dot);
        QFETCH(int, preparedWidth);
        TPixPtr Blank(pixCreate(width, height, 8));
        pixSetAll(Blank.get());
        if (dot) {
            pixSetPixel(Blank.get(), width / 2, height / 2, 0);
        }
        TPreparationReport Report;
        TPixPtr Ready = Prepared(Blank.get(), {}, &Report);
        if (preparedWidth == 0) {
            QVERIFY(!Ready);
            return;
        }
        QVERIFY(Ready);
        QVERIFY2(std::abs(pixGetWidth(Ready.get()) - preparedWidth) <= 2,
                 qPrintable(QString::number(pixGetWidth(Ready.get()))));
    }

    // A sheet photographed on a desk: the desk goes white, and with it the sheet's edges, which
    // would otherwise read as a rule beside every line; the print stays. A shadow across the
    // page is no desk: the print in it stays too.
    void groundAroundTheSheet_data() {
        QTest::addColumn<bool>("onDesk");
        QTest::addColumn<bool>("shadow");
        QTest::addColumn<bool>("lit");
        QTest::newRow("on a desk") << true << false << false;
        QTest::newRow("on a desk, in a shadow") << true << true << false;
        QTest::newRow("a shadow across the page") << false << true << false;
        QTest::newRow("on a desk, a lamp's patch on the sheet") << true << false << true;
    }
    void groundAroundTheSheet() {
        QFETCH(bool, onDesk);
        QFETCH(bool, shadow);
        QFETCH(bool, lit);
        TPixPtr Photo = Decode(EncodeJpeg(SheetPhoto(onDesk, shadow, lit), 75));
        TPreparationSettings Settings; // the first of the contrasts the engine reads
        TPixPtr Ready = Prepared(Photo.get(), Settings);
        QVERIFY(Ready);
        if (onDesk && !shadow) {
            // The desk at each corner and between the sheet's edge and the picture's.
            for (const auto& [X, Y] : {std::pair{0.0, 0.0},
                                       {0.94, 0.0},
                                       {0.0, 0.94},
                                       {0.94, 0.94},
                                       {0.0, 0.45},
                                       {0.94, 0.45}}) {
                const double Mean = MeanOf(Ready.get(), X, Y, 0.06, 0.06);
                QVERIFY2(Mean > 250,
                         qPrintable(QStringLiteral("%1,%2: %3").arg(X).arg(Y).arg(Mean)));
            }
            // No dark run down the page where the sheet's edge was.
            QVERIFY2(LongestDarkRun(Ready.get()) < pixGetWidth(Ready.get()) / 3,
                     qPrintable(QString::number(LongestDarkRun(Ready.get()))));
        }
        // The print is still there, at the left where a shadow falls as well.
        const double Left = onDesk ? 0.2 : 0.16;
        for (const double X : {Left, 0.5}) {
            const double Share = InkShareOf(Ready.get(), X, 0.3, 0.12, 0.4);
            QVERIFY2(Share > 0.04 && Share < 0.4,
                     qPrintable(QStringLiteral("%1: %2").arg(X).arg(Share)));
        }
    }

    // Photographed report sheets on a desk, with their shaded edges and a camera's grain: once
    // the desk is painted, the strips along the picture's sides are paper. Painted white, the
    // desk made the evening-out of the background darken the sheet's margin beside it into
    // bands of speckle, which the engine read as "|" and "1" at the ends of every line.
    void sheetMarginsBesideTheDesk_data() {
        QTest::addColumn<QString>("page");
        QTest::newRow("borderless Mincho") << QStringLiteral("borderless-mincho/photo");
        QTest::newRow("cumulative table") << QStringLiteral("cumulative-dejavu/photo");
    }
    void sheetMarginsBesideTheDesk() {
        QFETCH(QString, page);
        TPixPtr Photo = Decode(HeldOutPage(page).Jpeg);
        TPixPtr Ready = Prepared(Photo.get(), TPreparationSettings());
        QVERIFY(Ready);
        for (const double Left : {0.0, 0.88}) {
            const double Share = InkShareOf(Ready.get(), Left, 0.2, 0.12, 0.6);
            QVERIFY2(Share < 0.015, qPrintable(QStringLiteral("%1: %2").arg(Left).arg(Share)));
        }
    }

    // A shaded-row report photographed under a shadow with a sharp edge: the edge breaks into
    // blobs of grain taller than the text, which must not pass for its height (the page was left
    // at its size, its 17-pixel text too small for the engine, and one value in eight read).
    void textHeightUnderAShadow() {
        TPixPtr Photo = Decode(HeldOutPage(QStringLiteral("zebra-condensed/photo")).Jpeg);
        TPreparationReport Report;
        QVERIFY(Prepared(Photo.get(), TPreparationSettings(), &Report));
        QVERIFY2(Report.Scale > 1.2f && Report.Scale < 1.8f,
                 qPrintable(QString::number(Report.Scale)));
    }

    // Which way a page's lines run, on every held-out page as prepared (the photos held sideways
    // are named so) and turned a quarter: noisy photos that the engine reads about as sure on
    // their side as upright, and ruled, shaded and two-column tables, whose columns must not
    // pass for lines. A page without text, or with a mark or two ("三"), has no direction.
    void lineDirection() {
        if (FHeldOutPages.empty()) {
            FHeldOutPages = MakeHeldOutPages();
        }
        const TPreparationSettings Settings;
        for (const TReportPage& P : FHeldOutPages) {
            TPixPtr Photo = Decode(P.Jpeg);
            TPixPtr Ready = Prepared(Photo.get(), Settings);
            QVERIFY(Ready);
            const bool Sideways = P.Name.endsWith(u"-90") || P.Name.endsWith(u"-270");
            // The whole page, and its middle quarter as the recogniser probes it.
            const l_int32 W = pixGetWidth(Ready.get()), H = pixGetHeight(Ready.get());
            BOX* Middle = boxCreate(W / 4, H / 4, W / 2, H / 2);
            const TPixPtr Probe(pixClipRectangle(Ready.get(), Middle, nullptr));
            boxDestroy(&Middle);
            QVERIFY(Probe);
            for (Pix* Page : {Ready.get(), Probe.get()}) {
                const TPixPtr Turned(pixRotateOrth(Page, 1));
                const QByteArray Which = (P.Name + (Page == Probe.get() ? " middle" : "")).toUtf8();
                QVERIFY2(LineDirectionOf(Page, Settings.TextHeight) ==
                             (Sideways ? TLineDirection::Down : TLineDirection::Across),
                         Which.constData());
                QVERIFY2(LineDirectionOf(Turned.get(), Settings.TextHeight) ==
                             (Sideways ? TLineDirection::Across : TLineDirection::Down),
                         Which.constData());
            }
        }
        const TPixPtr Blank(pixCreate(800, 600, 8));
        pixSetAll(Blank.get());
        QCOMPARE(LineDirectionOf(Blank.get(), Settings.TextHeight), TLineDirection::Unclear);
        for (l_int32 Bar = 0; Bar < 3; ++Bar) {
            BOX* Stroke = boxCreate(380, 280 + 12 * Bar, 40, 4);
            pixClearInRect(Blank.get(), Stroke);
            boxDestroy(&Stroke);
        }
        QCOMPARE(LineDirectionOf(Blank.get(), Settings.TextHeight), TLineDirection::Unclear);
    }

    // Rows of a table parted by dotted rules: the rules go, as they would merge with the text
    // above and below; dotted leaders between a name and its value stay, as the engine reads
    // such lines as they are printed.
    void dottedRulesGoLeadersStay() {
        QImage Page(1400, 520, QImage::Format_RGB32);
        Page.fill(Qt::white);
        QPainter Painter(&Page);
        Painter.setFont(ReportFont());
        Painter.setPen(Qt::black);
        const QStringList Rows{QStringLiteral("1010  AST    30   U/L   13-30"),
                               QStringLiteral("1011  ALT    20   U/L   10-42"),
                               QStringLiteral("1020  LD    200   U/L   124-222"),
                               QStringLiteral("1030  ALP    60   U/L   38-113")};
        for (int Row = 0; Row < Rows.size(); ++Row) {
            Painter.drawText(70, 80 + 80 * Row, Rows[Row]);
            for (int X = 50; X < 1350; X += 7) {
                Painter.fillRect(X, 110 + 80 * Row, 3, 3, Qt::black);
            }
        }
        Painter.drawText(70, 420, QStringLiteral("尿酸"));
        for (int X = 200; X < 560; X += 10) {
            Painter.fillRect(X, 415, 3, 3, Qt::black);
        }
        Painter.drawText(580, 420, QStringLiteral("5.0  mg/dL"));
        Painter.end();
        TPixPtr Photo = Decode(EncodeJpeg(Page, 90));
        TPixPtr Ready = Prepared(Photo.get(), TPreparationSettings());
        QVERIFY(Ready);
        for (int Row = 0; Row < Rows.size(); ++Row) {
            const double Share = InkShareOf(Ready.get(), 60 / 1400.0, (104 + 80 * Row) / 520.0,
                                            1280 / 1400.0, 16 / 520.0);
            QVERIFY2(Share < 0.002, qPrintable(QString::number(Share)));
        }
        const double Leaders =
            InkShareOf(Ready.get(), 210 / 1400.0, 410 / 520.0, 340 / 1400.0, 12 / 520.0);
        QVERIFY2(Leaders > 0.03, qPrintable(QString::number(Leaders)));
        // The text itself is untouched: the values' row still holds its ink.
        QVERIFY(InkShareOf(Ready.get(), 60 / 1400.0, 56 / 520.0, 600 / 1400.0, 28 / 520.0) > 0.05);
    }

    // A face that marks its zeros with a dot: the dot goes, the zero's outline and the decimal
    // point stay.
    void dotInsideZeroGoes() {
        QImage Page(900, 200, QImage::Format_RGB32);
        Page.fill(Qt::white);
        QPainter Painter(&Page);
        Painter.setRenderHint(QPainter::Antialiasing);
        QFont Font(QStringLiteral("DejaVu Sans"));
        Font.setPixelSize(28);
        Painter.setFont(Font);
        Painter.setPen(Qt::black);
        const QString Text = QStringLiteral("LD 200 U/L 0.80 mg/dL");
        const QPoint Origin(60, 110);
        Painter.drawText(Origin, Text);
        const QFontMetricsF Metrics(Font);
        const QRectF Zero = Metrics.tightBoundingRect(QStringLiteral("0"));
        QList<QPointF> Dots;
        for (int i = 0; i < Text.size(); ++i) {
            if (Text[i] == u'0') {
                const double Left = Origin.x() + Metrics.horizontalAdvance(Text.left(i));
                Dots << QPointF(Left + Zero.center().x(), Origin.y() + Zero.center().y());
            }
        }
        Painter.setPen(Qt::NoPen);
        Painter.setBrush(Qt::black);
        for (const QPointF& Dot : Dots) {
            Painter.drawEllipse(Dot, 2.0, 2.0);
        }
        Painter.end();
        TPixPtr Photo = Decode(EncodeJpeg(Page, 90));
        TPreparationReport Report;
        TPixPtr Ready = Prepared(Photo.get(), TPreparationSettings(), &Report);
        QVERIFY(Ready);
        const auto LevelAt = [&](QPointF AAt) {
            l_uint32 Level = 0;
            pixGetPixel(Ready.get(), int(AAt.x() * Report.Scale), int(AAt.y() * Report.Scale),
                        &Level);
            return int(Level);
        };
        QCOMPARE(Dots.size(), 4);
        for (const QPointF& Dot : Dots) {
            QVERIFY2(LevelAt(Dot) > 200, qPrintable(QString::number(LevelAt(Dot))));
            // The outline beside it is ink still.
            const QPointF Side(Dot.x() - Zero.width() / 2 + 1.5, Dot.y());
            QVERIFY2(LevelAt(Side) < 128, qPrintable(QString::number(LevelAt(Side))));
        }
        const int PointIndex = int(Text.indexOf(u'.'));
        const QPointF Point =
            QPointF(Origin.x() + Metrics.horizontalAdvance(Text.left(PointIndex)), Origin.y()) +
            Metrics.tightBoundingRect(QStringLiteral(".")).center();
        QVERIFY2(LevelAt(Point) < 128, qPrintable(QString::number(LevelAt(Point))));
    }

    // A dotted rule printed just under a row: the rule goes, the row's points, commas and
    // descenders stay (taken with the rule, "6,500" would read "6.500").
    void inkBesideADottedRuleStays() {
        QImage Page(1400, 420, QImage::Format_RGB32);
        Page.fill(Qt::white);
        QPainter Painter(&Page);
        Painter.setFont(ReportFont());
        Painter.setPen(Qt::black);
        for (int Row = 0; Row < 5; ++Row) {
            Painter.drawText(60, 70 + 70 * Row,
                             QStringLiteral("WBC 6,500 3,300-8,600 mg/dL 9,200 4,100 7,700 g/dL"));
        }
        // Under the middle row only, two pixels below its baseline; too far apart to join into
        // a solid rule.
        for (int X = 40; X < 1360; X += 9) {
            Painter.fillRect(X, 212, 3, 2, Qt::black);
        }
        Painter.end();
        TPixPtr Photo = Decode(EncodeJpeg(Page, 90));
        TPixPtr Ready = Prepared(Photo.get(), TPreparationSettings());
        QVERIFY(Ready);
        // Just under each row's baseline, where only commas' tails and descenders reach (and
        // the rule): the middle row keeps as much ink there as the row above it.
        const auto TailInk = [&](int ARow) {
            return InkShareOf(Ready.get(), 0.03, (71 + 70 * ARow) / 420.0, 0.94, 6 / 420.0);
        };
        const double Above = TailInk(1), Ruled = TailInk(2);
        QVERIFY(Above > 0);
        QVERIFY2(Ruled > 0.7 * Above && Ruled < 1.3 * Above,
                 qPrintable(QStringLiteral("%1 beside %2").arg(Ruled).arg(Above)));
    }

    // A header printed white on a dark band is no table rule: the band stays dark, so its
    // text stays readable.
    void darkBandIsNoRule() {
        QImage Page(1400, 400, QImage::Format_RGB32);
        Page.fill(Qt::white);
        QPainter Painter(&Page);
        Painter.fillRect(QRect(50, 50, 1300, 60), Qt::black);
        Painter.setFont(ReportFont());
        Painter.setPen(Qt::white);
        Painter.drawText(70, 92, QStringLiteral("検査項目 結果 単位 基準値"));
        Painter.setPen(Qt::black);
        for (int Line = 0; Line < 4; ++Line) {
            Painter.drawText(70, 170 + 50 * Line, QStringLiteral("AST 25 U/L 13-30"));
        }
        Painter.end();
        TPixPtr Photo = Decode(EncodeJpeg(Page, 90));
        TPreparationSettings Settings;
        TPreparationReport Report;
        TPixPtr Ready = Prepared(Photo.get(), Settings, &Report);
        QVERIFY(Ready);
        // The band's middle, where the scaled page has it.
        const int Left = int(100 * Report.Scale), Top = int(60 * Report.Scale);
        const int Right = int(1300 * Report.Scale), Bottom = int(100 * Report.Scale);
        Box* Clip = boxCreate(Left, Top, Right - Left, Bottom - Top);
        TPixPtr Band(pixClipRectangle(Ready.get(), Clip, nullptr));
        boxDestroy(&Clip);
        l_float32 Mean = 255;
        pixGetAverageMasked(Band.get(), nullptr, 0, 0, 1, L_MEAN_ABSVAL, &Mean);
        QVERIFY2(Mean < 128, qPrintable(QString::number(Mean)));
    }
};

QTEST_MAIN(TPagePreparationTest)
#include "tPagePreparation.moc"
