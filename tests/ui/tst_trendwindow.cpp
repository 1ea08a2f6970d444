// The trend window on the offscreen platform over real lab tables in a temporary save
// folder: its table, marks and non-numeric values, the chart's series, the copied TSV,
// the saved CSV and PNG, the files it skipped, and the ways in from the history and the
// lab results windows.
#include "files/uLabTrendText.h"
#include "ui/uDialogs.h"
#include "ui/uExtractUI.h"
#include "ui/uHistoryUI.h"
#include "ui/uMessages.h"
#include "ui/uTrendChartLibrary.h"
#include "ui/uTrendChartView.h"
#include "ui/uTrendModel.h"
#include "ui/uTrendUI.h"

#include "uLabRows.h"
#include "uLabTableFiles.h"
#include "uTestEnv.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <memory>

namespace {

// The file names, window titles and saved file names further down spell this ID out, so a new
// value here has to be carried into those literals too.
const QString Patient = QStringLiteral("12345");
// BS and LDL share this unit, which is what lets chartSeries expect the two of them in one chart.
const QString Mg = QStringLiteral("mg/dL");

// Three visits of patient 12345 (two on one day, at two places), another patient, and a
// table that cannot be read.
void MakeFolder(const QString& AFolder) {
    // The date is written 2024-01-10 here and 2024/4/2 in the April tables; the tests expect both
    // styles as yyyy/MM/dd. K is in mEq/L here and in mmol/L in April, which makes its row the one
    // with mixed units. A failing QVERIFY returns from this helper only, so the caller runs on
    // with the test marked as failed.
    QVERIFY(WriteBytes(
        AFolder, QStringLiteral("12345_検査_20240110_090000.txt"),
        LabTableBytes(QStringLiteral("2024-01-10"), QStringLiteral("さくら内科"),
                      {V(QStringLiteral("HbA1c"), QStringLiteral("7.1 H"), QStringLiteral("%")),
                       V(QStringLiteral("BS"), QStringLiteral("130 H"), Mg),
                       V(QStringLiteral("LDL"), QStringLiteral("140"), Mg),
                       V(QStringLiteral("尿糖"), QStringLiteral("(+)"), QString()),
                       V(QStringLiteral("K"), QStringLiteral("4.0"), QStringLiteral("mEq/L"))})));
    // This table lies in a subfolder, so its column appears only if the search goes below the save
    // folder. It has no LDL, which gives the empty cell expected in that row.
    QVERIFY(WriteBytes(
        AFolder, QStringLiteral("2024-04/12345_検査_20240402_100000.txt"),
        LabTableBytes(
            QStringLiteral("2024/4/2"), QStringLiteral("さくら内科"),
            {V(QStringLiteral("HbA1c"), QStringLiteral("6.6"), QStringLiteral("%")),
             V(QStringLiteral("BS"), QStringLiteral("105"), Mg),
             V(QStringLiteral("尿糖"), QStringLiteral("陰性"), QString()),
             V(QStringLiteral("K"), QStringLiteral("3.4 L"), QStringLiteral("mmol/L"))})));
    // Same day as the table before, with a later time in the name (160000 after 100000); the tests
    // expect it as the last column. "<50" is a result that can be shown but not plotted.
    QVERIFY(WriteBytes(
        AFolder, QStringLiteral("2024-04/12345_検査_20240402_160000.txt"),
        LabTableBytes(QStringLiteral("2024/4/2"), QStringLiteral("みなと病院"),
                      {V(QStringLiteral("HbA1c"), QStringLiteral("6.5*"), QStringLiteral("%")),
                       V(QStringLiteral("LDL"), QStringLiteral("<50"), Mg)})));
    // The value 9.9 and a fourth report column would show up in the expected rows if tables of
    // other patients were mixed in.
    QVERIFY(WriteBytes(
        AFolder, QStringLiteral("99999_検査_20240402_160000.txt"),
        LabTableBytes(QStringLiteral("2024/4/2"), {},
                      {V(QStringLiteral("HbA1c"), QStringLiteral("9.9"), QStringLiteral("%"))})));
    // The name belongs to the patient but the content starts without a heading line, so the window
    // has to list it as a problem and not as a column.
    QVERIFY(WriteBytes(AFolder, QStringLiteral("12345_検査_20240501_090000.txt"),
                       QByteArray("AST\t24\tU/L\r\n")));
}

// Cells come from the model in column order: test name, unit, then one cell for each report. A
// test that a report lacks gives an empty string, so the list length stays the column count.
QStringList Row(const TLabTrendForm& AForm, int ARow, int ARole = Qt::DisplayRole) {
    const QAbstractItemModel* model = AForm.FTable->model();
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c)
        cells << model->index(ARow, c).data(ARole).toString();
    return cells;
}

QStringList Header(const TLabTrendForm& AForm, int ARole = Qt::DisplayRole) {
    const QAbstractItemModel* model = AForm.FTable->model();
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c)
        cells << model->headerData(c, Qt::Horizontal, ARole).toString();
    return cells;
}

// The order of ARows matters: the first row becomes the current one, and its unit decides what is
// drawn. {1, 0} draws HbA1c and leaves BS out. ARows must not be empty, since first() needs an
// element.
void SelectRows(TLabTrendForm& AForm, const QList<int>& ARows) {
    QItemSelectionModel* selection = AForm.FTable->selectionModel();
    const QAbstractItemModel* model = AForm.FTable->model();
    // This replaces the old selection and moves the current row in one call. The select() calls
    // below only add rows, so the current row stays the first of ARows.
    selection->setCurrentIndex(model->index(ARows.first(), 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    for (qsizetype i = 1; i < ARows.size(); ++i)
        selection->select(model->index(ARows[i], 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// The chart's Qt Charts object: the window knows the chart, which its own library makes, only
// by its interface.
QChart* ChartOf(const TLabTrendForm& AForm) {
    // FChart has to be set, which it is not in a window opened without the chart's library. The
    // result is null if no chart view lies below it.
    const auto* view = AForm.FChart->findChild<QChartView*>();
    return view != nullptr ? view->chart() : nullptr;
}

// Gives the points of one line, x in milliseconds since the epoch and y the value. Series 0
// belongs to the first name in PlottedTests(). ASeries must be a valid index of a line series, as
// neither the index nor the cast is checked.
QList<QPointF> Points(const TLabTrendForm& AForm, int ASeries) {
    const auto* series = qobject_cast<QLineSeries*>(ChartOf(AForm)->series().at(ASeries));
    return series->points();
}

// The x expected for a report of that day: noon in UTC, so the number does not depend on the time
// zone of the machine. 2024-01-10 gives 1704888000000. Reports of one day share the same x.
qreal Noon(int AYear, int AMonth, int ADay) {
    return qreal(QDateTime(QDate(AYear, AMonth, ADay), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
}

} // namespace

// Each test gets a fresh folder from init() and opens real windows on it, while message boxes and
// dialogs are diverted into FMessages and FDialogAnswer so that nothing waits for a user. Qt Test
// runs the slots in the order they are declared, and chartLibraryMissing depends on that: it has
// to stay the first test.
class TestTrendWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<TTestEnv> FEnv;
    // Owns the folder on disk; replacing it in init() deletes the folder of the test before.
    std::unique_ptr<QTemporaryDir> FDir;
    // The folder handed to the windows. A test may point it elsewhere, as noTablesAndMissingFolder
    // does, because init() sets it again.
    QString FFolder;
    // Texts of the messages shown since init() or the last clear(), in order. Tests compare the
    // whole list or its size, so an unexpected extra message fails them.
    QStringList FMessages;
    std::function<int(QDialog&)> FDialogAnswer;

    // Opens the window for the patient and returns it once its tables are loaded, or null after
    // ten seconds without the signal. Callers check the pointer with QVERIFY, which cannot be used
    // here because it returns without a value.
    std::unique_ptr<TLabTrendForm> Open(const QStringList& AItemOrder = {}) {
        auto form = std::make_unique<TLabTrendForm>(nullptr,
                                                    TLabTrendRequest{FFolder, Patient, AItemOrder});
        form->show();
        // If loading is already over, no further signal may come, and waiting for one would run
        // into the timeout and return null.
        if (form->IsLoading()) {
            QSignalSpy loaded(form.get(), &TLabTrendForm::Loaded);
            if (!loaded.wait(10000))
                return nullptr;
        }
        return form;
    }

private Q_SLOTS:
    // Runs once before all tests. The two handlers stay installed for the whole run and reach the
    // current test through the members.
    void initTestCase() {
        FEnv = std::make_unique<TTestEnv>();
        // TREND_CHART_FOLDER is a macro that has to be defined by the build.
        TrendChartLibrary::SetFolder(QStringLiteral(TREND_CHART_FOLDER));
        Messages::SetHandler([this](QWidget*, const QString& AText) { FMessages << AText; });
        // A dialog that a test did not prepare for is rejected at once, so it cannot block the
        // run.
        Dialogs::SetRunner([this](QDialog& ADialog) {
            return FDialogAnswer ? FDialogAnswer(ADialog) : int(QDialog::Rejected);
        });
    }
    // Runs before each test. Clearing FDialogAnswer matters because tests store lambdas that
    // capture their own locals by reference, and these are gone when the test ends.
    void init() {
        FDir = std::make_unique<QTemporaryDir>();
        FFolder = FDir->path();
        MakeFolder(FFolder);
        FMessages.clear();
        FDialogAnswer = nullptr;
    }

    // First of all, before any window has loaded the chart's library (it stays once
    // loaded): without it the window still shows every value, says why the chart is
    // missing and offers no picture of it.
    void chartLibraryMissing() {
        QTemporaryDir empty;
        // The folder has to be changed before Open(), as the window decides about its chart while
        // it is being opened.
        TrendChartLibrary::SetFolder(empty.path());
        auto form = Open({QStringLiteral("BS")});
        // Put back before the first check: a failing QVERIFY leaves the function, and the later
        // tests would then look for the library in the empty folder.
        TrendChartLibrary::SetFolder(QStringLiteral(TREND_CHART_FOLDER));
        QVERIFY(form);
        QVERIFY2(form->FChart == nullptr, "an earlier test loaded the chart's library");
        QVERIFY(form->lblNoChart->isVisibleTo(form.get()));
        QVERIFY2(form->lblNoChart->text().startsWith(QStringLiteral("グラフを表示できません（")),
                 qPrintable(form->lblNoChart->text()));
        // Five rows are the distinct tests over the three readable tables: HbA1c, BS, LDL, K and
        // 尿糖.
        QCOMPARE(form->FTable->model()->rowCount(), 5);
        QCOMPARE(Row(*form, 0).first(), QStringLiteral("BS"));
        QVERIFY(form->btnCopy->isEnabled());
        QVERIFY(!form->btnImage->isEnabled());
        // Keyboard travel still goes from the table to the buttons.
        form->FTable->setFocus();
        QVERIFY(form->FTable->hasFocus());
    }

    void tableRowsColumnsAndMarks() {
        // Taken before the window opens, for the comparison at the end of the test.
        const QStringList before = FolderState(FFolder);
        // "hba1c" is in lower case on purpose: the item order has to match whatever the case,
        // while the row keeps the spelling of the tables.
        auto form = Open({QStringLiteral("BS"), QStringLiteral("hba1c")});
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("検査値の推移 - 患者ID 12345"));
        // Oldest first; the two reports of 2 April stay two columns in the order saved.
        QCOMPARE(Header(*form),
                 QStringList({QStringLiteral("項目"), QStringLiteral("単位"),
                              QStringLiteral("2024/01/10"), QStringLiteral("2024/04/02"),
                              QStringLiteral("2024/04/02")}));
        // Two columns carry the same date, so the tooltip with the place is what tells them apart.
        const QStringList tips = Header(*form, Qt::ToolTipRole);
        QVERIFY2(tips[3].contains(QStringLiteral("さくら内科")), qPrintable(tips[3]));
        QVERIFY2(tips[4].contains(QStringLiteral("みなと病院")), qPrintable(tips[4]));
        // The account's items in their order, then the rest by name.
        QCOMPARE(form->FTable->model()->rowCount(), 5);
        QCOMPARE(Row(*form, 0), QStringList({QStringLiteral("BS"), Mg, QStringLiteral("130 H"),
                                             QStringLiteral("105"), QString()}));
        QCOMPARE(Row(*form, 1),
                 QStringList({QStringLiteral("HbA1c"), QStringLiteral("%"), QStringLiteral("7.1 H"),
                              QStringLiteral("6.6"), QStringLiteral("6.5*")}));
        // With more than one unit in the row, the unit column shows a phrase and each value
        // carries its own unit after its mark: "3.4 L" in mmol/L becomes "3.4 L mmol/L".
        QCOMPARE(
            Row(*form, 2),
            QStringList({QStringLiteral("K"), QStringLiteral("（報告ごとに異なる）"),
                         QStringLiteral("4.0 mEq/L"), QStringLiteral("3.4 L mmol/L"), QString()}));
        QCOMPARE(Row(*form, 3), QStringList({QStringLiteral("LDL"), Mg, QStringLiteral("140"),
                                             QString(), QStringLiteral("<50")}));
        QCOMPARE(Row(*form, 4),
                 QStringList({QStringLiteral("尿糖"), QString(), QStringLiteral("(+)"),
                              QStringLiteral("陰性"), QString()}));
        // A mark is a colour and its letter and words, never colour alone.
        const QAbstractItemModel* model = form->FTable->model();
        // An unmarked cell has no brush, and converting that would give a default black one. Such
        // a cell is therefore tested with isValid() below and not with this helper.
        const auto colour = [model](int ARow, int AColumn) {
            return model->index(ARow, AColumn).data(Qt::ForegroundRole).value<QBrush>().color();
        };
        QCOMPARE(colour(1, 2), QColor(176, 0, 0));  // H
        QCOMPARE(colour(1, 4), QColor(160, 82, 0)); // *
        QCOMPARE(colour(2, 3), QColor(0, 64, 176)); // L
        QVERIFY(!model->index(1, 3).data(Qt::ForegroundRole).isValid());
        QVERIFY(model->index(1, 2)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("高値 (H)")));
        // Row 3, column 4 is LDL "<50": its tooltip has to say that the chart leaves it out.
        QVERIFY(model->index(3, 4)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("グラフには表示しません")));
        // The unreadable table is named with why; nothing was written into the folder.
        QCOMPARE(form->FLstProblems->count(), 1);
        QVERIFY(form->FLstProblems->isVisibleTo(form.get()));
        QCOMPARE(form->FLstProblems->item(0)->text(),
                 QStringLiteral("読み込めません: 12345_検査_20240501_090000.txt — "
                                "見出し行（項目・検査値・単位）がありません"));
        QVERIFY(form->lblSummary->text().contains(QStringLiteral("読み込めないファイル 1件")));
        QCOMPARE(FolderState(FFolder), before);
    }

    void chartSeries() {
        auto form = Open({QStringLiteral("BS"), QStringLiteral("HbA1c")});
        QVERIFY(form);
        // The first row is chosen on opening.
        QCOMPARE(form->FChart->PlottedTests(), QStringList({QStringLiteral("BS (mg/dL)")}));
        // The mark is split off before plotting, so "130 H" is drawn as 130. The third report has
        // no BS and adds no point.
        QCOMPARE(Points(*form, 0),
                 QList<QPointF>({{Noon(2024, 1, 10), 130}, {Noon(2024, 4, 2), 105}}));
        QVERIFY(form->FChart->LatestLine()->text().contains(
            QStringLiteral("最新 BS: 105 mg/dL（2024/04/02）")));
        QVERIFY(qobject_cast<QDateTimeAxis*>(ChartOf(*form)->axes(Qt::Horizontal).value(0)) !=
                nullptr);

        // Two tests of one unit together; LDL's "<50" is shown, not drawn.
        SelectRows(*form, {3, 0});
        // The names follow the order of selection, LDL before BS, and not the order of the rows.
        QCOMPARE(form->FChart->PlottedTests(),
                 QStringList({QStringLiteral("LDL (mg/dL)"), QStringLiteral("BS (mg/dL)")}));
        QCOMPARE(Points(*form, 0), QList<QPointF>({{Noon(2024, 1, 10), 140}}));

        // Another unit is left out and said so; the latest value carries its mark in words.
        SelectRows(*form, {1, 0});
        QCOMPARE(form->FChart->PlottedTests(), QStringList({QStringLiteral("HbA1c (%)")}));
        // Three points although two share a day: 6.6 and 6.5 have the same x and stay in column
        // order, so the later report is also the latest value below.
        QCOMPARE(Points(*form, 0),
                 QList<QPointF>(
                     {{Noon(2024, 1, 10), 7.1}, {Noon(2024, 4, 2), 6.6}, {Noon(2024, 4, 2), 6.5}}));
        const QString latest = form->FChart->LatestLine()->text();
        QVERIFY2(latest.contains(QStringLiteral("最新 HbA1c: 6.5* %（要注意 (*)）（2024/04/02）")),
                 qPrintable(latest));
        QVERIFY2(latest.contains(QStringLiteral("BS は単位が違うため")), qPrintable(latest));

        // A unit that changed between reports, and words only: nothing drawn, both said.
        SelectRows(*form, {2});
        // Row 2 is K, with 4.0 in mEq/L and 3.4 in mmol/L: both are numbers, but there is no
        // common axis for them.
        QVERIFY(form->FChart->PlottedTests().isEmpty());
        QVERIFY(form->FChart->LatestLine()->text().contains(QStringLiteral("単位が異なるため")));
        QVERIFY(!form->btnImage->isEnabled());
        SelectRows(*form, {4});
        // Row 4 is 尿糖, with "(+)" and "陰性".
        QVERIFY(form->FChart->PlottedTests().isEmpty());
        QVERIFY(form->FChart->LatestLine()->text().contains(QStringLiteral("数値の結果がない")));

        // The keyboard moves through the tests.
        form->FTable->setFocus();
        SelectRows(*form, {0});
        // Down moves from BS in row 0 to HbA1c in row 1. Shift+Up then extends the selection back
        // to row 0, so two rows are selected and still only one test is drawn.
        QTest::keyClick(form->FTable, Qt::Key_Down);
        QCOMPARE(form->FChart->PlottedTests(), QStringList({QStringLiteral("HbA1c (%)")}));
        QTest::keyClick(form->FTable, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(form->FChart->PlottedTests().size(), 1); // % and mg/dL never share a chart
    }

    // Years of weekly visits: the markers would merge into a band, so the line goes alone;
    // the header still fits the date captions it no longer measures one by one.
    void longHistory() {
        const QDate first(2020, 1, 6);
        // The last of the 200 weeks is 2023-10-30, before the visits of 2024, so these reports
        // come first and the newest column stays 2024/04/02. The values run from 100 to 139 and
        // repeat.
        for (int week = 0; week < 200; ++week) {
            const QDate day = first.addDays(7 * week);
            QVERIFY(WriteBytes(
                FFolder,
                QStringLiteral("long/12345_検査_%1_090000.txt")
                    .arg(day.toString(QStringLiteral("yyyyMMdd"))),
                LabTableBytes(day.toString(Qt::ISODate), {},
                              {V(QStringLiteral("BS"), QString::number(100 + week % 40), Mg)})));
        }
        auto form = Open({QStringLiteral("BS")});
        QVERIFY(form);
        QCOMPARE(form->FChart->PlottedTests(), QStringList({QStringLiteral("BS (mg/dL)")}));
        const auto* line = qobject_cast<QLineSeries*>(ChartOf(*form)->series().at(0));
        // The 200 weekly values plus BS of 10 January and 2 April from MakeFolder.
        QCOMPARE(line->count(), 200 + 2);
        QVERIFY(!line->pointsVisible());
        QHeaderView* header = form->FTable->horizontalHeader();
        const QString newest = Header(*form).constLast();
        // The height is checked against the newest caption plus two pixels, so it holds for
        // whatever font the platform picks.
        QVERIFY2(header->height() >= header->fontMetrics().boundingRect(newest).height() + 2,
                 qPrintable(QString::number(header->height())));

        // Few reports keep their markers.
        SelectRows(*form, {1}); // HbA1c: three reports
        QCOMPARE(form->FChart->PlottedTests(), QStringList({QStringLiteral("HbA1c (%)")}));
        QVERIFY(qobject_cast<QLineSeries*>(ChartOf(*form)->series().at(0))->pointsVisible());
    }

    void copyTsv() {
        auto form = Open({QStringLiteral("BS"), QStringLiteral("HbA1c")});
        QVERIFY(form);
        // Known text goes in first, so the comparison below can only pass if the button really
        // replaced the clipboard.
        QApplication::clipboard()->setText(QStringLiteral("earlier"));
        form->btnCopy->click();
        QCOMPARE(FMessages, QStringList({QStringLiteral("検査値の推移の表をクリップボードにコピー"
                                                        "しました。\r\nExcelやカルテに貼り付けで"
                                                        "きます。")}));
        // The date and place lines leave two cells empty to line up with the item and unit
        // columns. For K the unit cell is empty here, without the phrase the window shows, and the
        // units stand with the values. A missing last value still leaves its tab, so all table
        // rows have equal width.
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("検査実施日\t\t2024/01/10\t2024/04/02\t2024/04/02\r\n"
                                "検査医療機関\t\tさくら内科\tさくら内科\tみなと病院\r\n"
                                "\r\n"
                                "項目\t単位\t2024/01/10\t2024/04/02\t2024/04/02\r\n"
                                "BS\tmg/dL\t130 H\t105\t\r\n"
                                "HbA1c\t%\t7.1 H\t6.6\t6.5*\r\n"
                                "K\t\t4.0 mEq/L\t3.4 L mmol/L\t\r\n"
                                "LDL\tmg/dL\t140\t\t<50\r\n"
                                "尿糖\t\t(+)\t陰性\t\r\n"));
    }

    void saveCsvAndPicture() {
        auto form = Open();
        QVERIFY(form);
        QTemporaryDir out;
        QString offered;
        // Stands in for the user in both saves: it notes the file name the dialog offers and then
        // accepts that name in the temporary folder. The cast is unchecked, so only file dialogs
        // may come up while it is set.
        FDialogAnswer = [&](QDialog& ADialog) {
            auto& dialog = static_cast<QFileDialog&>(ADialog);
            offered = QFileInfo(dialog.selectedFiles().value(0)).fileName();
            dialog.selectFile(out.path() + u'/' + offered);
            return int(QDialog::Accepted);
        };
        form->btnCsv->click();
        QCOMPARE(offered, QStringLiteral("検査値の推移_12345.csv"));
        QFile csv(out.path() + QStringLiteral("/検査値の推移_12345.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        QCOMPARE(bytes, LabTrendText::Csv(form->Trend()));
        // The file starts with the UTF-8 byte order mark, by which Excel recognises the encoding
        // of the Japanese text.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF検査実施日,,2024/01/10,2024/04/02,2024/04/02\r\n"));
        QVERIFY(bytes.contains(QStringLiteral("\r\nBS,mg/dL,130 H,105,\r\n").toUtf8()));

        // The picture can only be saved while something is drawn. Opened without an item order,
        // the rows go by name and row 0 is BS, which has numbers.
        SelectRows(*form, {0});
        QVERIFY(form->btnImage->isEnabled());
        form->btnImage->click();
        QCOMPARE(offered, QStringLiteral("検査値の推移_12345.png"));
        QImage picture;
        // Naming the format makes the load fail unless the content really is PNG, whatever the
        // file extension says.
        QVERIFY(picture.load(out.path() + QStringLiteral("/検査値の推移_12345.png"), "PNG"));
        QVERIFY(picture.width() > 100 && picture.height() > 100);
        QCOMPARE(FMessages.size(), 2);
        QVERIFY(FMessages[0].startsWith(QStringLiteral("CSVを保存しました: ")));
        QVERIFY(FMessages[1].startsWith(QStringLiteral("グラフの画像を保存しました: ")));

        // A folder that cannot take the file: said so, nothing left behind.
        FMessages.clear();
        // The folder "gone" is never created, so the file cannot be opened for writing there.
        FDialogAnswer = [&](QDialog& ADialog) {
            static_cast<QFileDialog&>(ADialog).selectFile(out.path() +
                                                          QStringLiteral("/gone/t.csv"));
            return int(QDialog::Accepted);
        };
        form->btnCsv->click();
        QCOMPARE(FMessages.size(), 1);
        QVERIFY2(FMessages[0].startsWith(QStringLiteral("CSVを保存できませんでした: ")),
                 qPrintable(FMessages[0]));
    }

    void noTablesAndMissingFolder() {
        // This folder exists but holds no tables, so the window opens and explains itself in the
        // summary. The missing folder below gets a message through ShowLabTrend instead.
        FFolder = FDir->path() + QStringLiteral("/empty");
        QVERIFY(QDir().mkpath(FFolder));
        auto form = Open();
        QVERIFY(form);
        QCOMPARE(form->FTable->model()->rowCount(), 0);
        QVERIFY(form->lblSummary->text().contains(QStringLiteral("検査値の表が保存フォルダにあり"
                                                                 "ません")));
        QVERIFY(!form->btnCopy->isEnabled());
        QVERIFY(!form->btnCsv->isEnabled());
        QVERIFY(!form->FLstProblems->isVisibleTo(form.get()));

        ShowLabTrend(nullptr,
                     TLabTrendRequest{FDir->path() + QStringLiteral("/gone"), Patient, {}});
        QCOMPARE(FMessages, QStringList({QStringLiteral("保存フォルダが見つかりません。\r\n「接続設"
                                                        "定」の保存フォルダをご確認ください。")}));
    }

    // From the history: the selected row's patient, else the number in the search box.
    void openedFromHistory() {
        QStringList captions;
        // The trend window is run as a dialog, so it arrives here. Its title and folder are noted,
        // and rejecting it returns control to the history window.
        FDialogAnswer = [&](QDialog& ADialog) {
            if (auto* trend = qobject_cast<TLabTrendForm*>(&ADialog))
                captions << trend->windowTitle() + u'|' + trend->Request().Folder;
            return int(QDialog::Rejected);
        };
        THistoryForm history(nullptr, FFolder);
        history.FEdtFind->setText(QStringLiteral("99999"));
        QCOMPARE(history.TrendPatientId(), QStringLiteral("99999"));
        history.btnTrend->click();
        history.FEdtFind->setText(QStringLiteral("PT12345"));
        // A selected row takes precedence over the search box, so the selection is cleared before
        // the box can decide. "PT12345" then yields the number alone.
        history.FLV->selectionModel()->clearSelection();
        QCOMPARE(history.TrendPatientId(), QStringLiteral("12345"));
        history.btnTrend->click();
        history.FEdtFind->setText(QStringLiteral("さくら"));
        // Text without a number gives no patient. That click adds a message and no caption, hence
        // two captions for three clicks.
        QCOMPARE(history.TrendPatientId(), QString());
        history.btnTrend->click();
        QCOMPARE(captions, QStringList({QStringLiteral("検査値の推移 - 患者ID 99999|") + FFolder,
                                        QStringLiteral("検査値の推移 - 患者ID 12345|") + FFolder}));
        QCOMPARE(FMessages.size(), 1); // no patient: said so, no window
    }

    // From the lab results: the patient the table was saved under; none without one.
    void openedFromLabResults() {
        QStringList captions;
        FDialogAnswer = [&](QDialog& ADialog) {
            if (auto* trend = qobject_cast<TLabTrendForm*>(&ADialog))
                captions << trend->windowTitle();
            return int(QDialog::Rejected);
        };
        TLabResultsForm results(nullptr, ExampleValues(), QStringLiteral("2024-05-01"), QString(),
                                {}, {}, TLabTrendRequest{FFolder, Patient, {}});
        QVERIFY(results.btnTrend->isEnabled());
        results.btnTrend->click();
        QCOMPARE(captions, QStringList({QStringLiteral("検査値の推移 - 患者ID 12345")}));
        // Without a trend request there is no patient to look up, and the button stays disabled.
        TLabResultsForm anonymous(nullptr, ExampleValues(), QString(), QString());
        QVERIFY(!anonymous.btnTrend->isEnabled());
    }

    // Every command is a button the Tab key reaches, and the table gives Tab back.
    void keyboardReachesEveryCommand() {
        auto form = Open();
        QVERIFY(form);
        for (QPushButton* button : {form->btnCopy, form->btnCsv, form->btnImage, form->btnClose})
            QVERIFY(button->focusPolicy() & Qt::TabFocus);
        // With this property on, Tab would go from cell to cell and keep the focus inside the
        // table.
        QVERIFY(!form->FTable->tabKeyNavigation());
        // A label's shortcut key moves the focus to its buddy, so each list needs its own label
        // set.
        QCOMPARE(form->lblTable->buddy(), form->FTable);
        QCOMPARE(form->lblProblems->buddy(), form->FLstProblems);
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include below is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestTrendWindow)
#include "tst_trendwindow.moc"
