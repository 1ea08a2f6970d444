/*
 * A modal window that loads a patient's lab tables, shows them in a table and draws the selected
 * rows as a chart. The loader reports through signals: progress updates the summary line, and the
 * finished trend goes into the model, which the table, the chart and the exports all read.
 * Selecting the first row after a load runs the same path as a user's selection, so the chart and
 * the buttons follow from it. FLoading must change before the buttons are updated, because it
 * decides whether copying and saving are enabled.
 */
#include "ui/uTrendUI.h"

#include "common/uTextRules.h"
#include "files/uLabTrendLoader.h"
#include "files/uLabTrendText.h"
#include "files/uSavedFiles.h"
#include "ui/uClipboard.h"
#include "ui/uDialogLook.h"
#include "ui/uDialogs.h"
#include "ui/uMessages.h"
#include "ui/uTrendChartLibrary.h"
#include "ui/uTrendChartView.h"
#include "ui/uTrendModel.h"
#include "ui/uWindowFont.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Reading that ends sooner shows no progress at all.
constexpr int ProgressDelayMs = 300;

// The table's column header. Qt's own size hint measures the text of up to 200 sections;
// with a column per report that is 200 date captions laid out each time the table is
// filled. Every report's caption is a date of one form, so the name, the unit and the
// newest report's captions give the same height.
class TTrendHeader : public QHeaderView {
public:
    explicit TTrendHeader(QWidget* AParent) : QHeaderView(Qt::Horizontal, AParent) {
        setSectionsClickable(true); // as the table's own header
    }

    // The hint is the largest of the measured captions in each direction. Hidden sections and
    // those out of range are passed over: with no columns last is -1, nothing is measured and the
    // result is 0 x 0. With one column, section 0 is simply measured twice.
    QSize sizeHint() const override {
        QSize hint(0, 0);
        const int last = count() - 1;
        for (const int section : {0, 1, last})
            if (section >= 0 && section <= last && !isSectionHidden(section))
                hint = hint.expandedTo(sectionSizeFromContents(section));
        return hint;
    }
};

} // namespace

// Widgets are created as children of the dialog, which deletes them. The connections and
// ShowLoading() come at the end because they use widgets, the model and the timer made on the way.
TLabTrendForm::TLabTrendForm(QWidget* AOwner, TLabTrendRequest ARequest)
    : QDialog(AOwner), FRequest(std::move(ARequest)), FLoader(std::make_unique<TLabTrendLoader>()) {
    // Reading starts before the window is built, so the two overlap; what it finds comes
    // back as queued signals, after the connections below exist.
    FLoading = true;
    FLoader->Start(FRequest.Folder, FRequest.PatientId, FRequest.ItemOrder);
    setFont(WindowFont());
    setWindowTitle(QStringLiteral("検査値の推移 - 患者ID ") + FRequest.PatientId);
    const QFontMetrics fm(font());
    // One height serves buttons and table rows: a font height of 16 gives buttons of at least 29
    // pixels and rows of 25.
    const int rowH = fm.height() + 13;
    resize(900, 640);
    PlaceOverOwner(this, AOwner);

    lblSummary = new QLabel(this);
    // The summary can contain a folder path, a patient ID and an error text; as plain text,
    // characters such as < are shown and not taken as markup.
    lblSummary->setTextFormat(Qt::PlainText);
    lblSummary->setWordWrap(true);
    FProgress = new QProgressBar(this);
    FProgress->setAccessibleName(QStringLiteral("検査値の表の読み込み"));
    FProgress->setMaximumWidth(240);
    FProgress->hide();
    auto* top = new QHBoxLayout;
    top->addWidget(lblSummary, 1);
    top->addWidget(FProgress);

    FModel = new TLabTrendModel(this);
    lblTable = new QLabel(QStringLiteral("検査値の表(&T)"), this);
    FTable = new QTableView(this);
    // The replacement header has to be in place before the section size and highlighting are set
    // further down, since those settings belong to the header object and would be lost with the
    // old one.
    FTable->setHorizontalHeader(new TTrendHeader(FTable));
    // Setting the model also creates the selection model that SelectionChanged() is connected to
    // below. Later loads refill this same model; giving the table another one would leave that
    // connection on the old selection model.
    FTable->setModel(FModel);
    FTable->setAccessibleName(QStringLiteral("検査値の表"));
    lblTable->setBuddy(FTable);
    FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTable->setTabKeyNavigation(false); // Tab leaves the table for the buttons
    FTable->verticalHeader()->hide();
    // Selecting every test at once mixes units; the corner button would only do that.
    FTable->setCornerButtonEnabled(false);
    FTable->verticalHeader()->setDefaultSectionSize(rowH - 4);
    // Report columns all get this width, enough for a date followed by the ※ mark, so none of them
    // has to be measured when a trend arrives.
    FTable->horizontalHeader()->setDefaultSectionSize(
        fm.horizontalAdvance(QStringLiteral("0000/00/00 ※")) + 20);
    FTable->horizontalHeader()->setHighlightSections(false);
    KeepSelectionVisible(FTable);

    QString chartError;
    // A null result is a normal case: chartError then holds the reason, a label takes the chart's
    // place, and every later use of FChart checks for null.
    FChart = TrendChartLibrary::MakeChart(this, chartError);
    QWidget* chartPane = FChart;
    if (FChart == nullptr) {
        // The values are all in the table; only the picture of them is missing.
        lblNoChart = new QLabel(QStringLiteral("グラフを表示できません（") + chartError +
                                    QStringLiteral("）。値は上の表にすべてあります。"),
                                this);
        lblNoChart->setTextFormat(Qt::PlainText);
        lblNoChart->setWordWrap(true);
        lblNoChart->setAlignment(Qt::AlignCenter);
        chartPane = lblNoChart;
    }
    auto* split = new QSplitter(Qt::Vertical, this);
    auto* tablePane = new QWidget(split);
    auto* tableLayout = new QVBoxLayout(tablePane);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(2);
    tableLayout->addWidget(lblTable);
    tableLayout->addWidget(FTable, 1);
    split->addWidget(tablePane);
    // The order of these two calls gives the table index 0 and the chart index 1, which the
    // stretch factors below refer to.
    split->addWidget(chartPane);
    split->setChildrenCollapsible(false);
    // The chart is what is looked at; the table scrolls.
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);

    // Files that could not be read, or only in part: named with why, never silently left out.
    lblProblems = new QLabel(QStringLiteral("読み飛ばしたファイル(&S)"), this);
    FLstProblems = new QListWidget(this);
    FLstProblems->setAccessibleName(QStringLiteral("読み飛ばしたファイル"));
    lblProblems->setBuddy(FLstProblems);
    lblProblems->hide();
    FLstProblems->hide();

    const auto button = [&](const QString& ACaption, int AMinWidth) {
        auto* b = new QPushButton(ACaption, this);
        // Push buttons in a dialog are auto-default otherwise, and Enter pressed in the table
        // would click one of them.
        b->setAutoDefault(false);
        // The caption plus 24 pixels wins only when it exceeds the given minimum: with a minimum
        // of 140, a caption of 80 gives 140 and one of 130 gives 154.
        b->setMinimumSize(std::max(fm.horizontalAdvance(ACaption) + 24, AMinWidth), rowH);
        return b;
    };
    btnCopy = button(QStringLiteral("表をコピー(TSV)"), 140);
    btnCsv = button(QStringLiteral("CSV保存"), 100);
    btnImage = button(QStringLiteral("画像保存"), 100);
    btnClose = button(QStringLiteral("閉じる"), 90);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnCopy);
    bottom->addWidget(btnCsv);
    bottom->addWidget(btnImage);
    bottom->addStretch(1);
    bottom->addWidget(btnClose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 9);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    layout->addWidget(lblProblems);
    layout->addWidget(FLstProblems);
    layout->addLayout(bottom);

    // The tab order runs from the table through the chart's control, if there is a chart, to the
    // problem list and then the buttons from left to right.
    if (FChart != nullptr) {
        setTabOrder(FTable, FChart->LatestLine());
        setTabOrder(FChart->LatestLine(), FLstProblems);
    } else {
        setTabOrder(FTable, FLstProblems);
    }
    setTabOrder(FLstProblems, btnCopy);
    setTabOrder(btnCopy, btnCsv);
    setTabOrder(btnCsv, btnImage);
    setTabOrder(btnImage, btnClose);

    connect(btnCopy, &QPushButton::clicked, this, &TLabTrendForm::CopyClick);
    connect(btnCsv, &QPushButton::clicked, this, &TLabTrendForm::CsvClick);
    connect(btnImage, &QPushButton::clicked, this, &TLabTrendForm::ImageClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(FTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TLabTrendForm::SelectionChanged);

    connect(
        FLoader.get(), &TLabTrendLoader::Progress, this, [this](qsizetype ADone, qsizetype ATotal) {
            // A real total turns the busy bar set by ShowLoading() into one that fills up.
            FProgress->setRange(0, int(ATotal));
            FProgress->setValue(int(ADone));
            lblSummary->setText(
                QStringLiteral("検査値の表を読み込んでいます… %1 / %2件").arg(ADone).arg(ATotal));
        });
    connect(FLoader.get(), &TLabTrendLoader::Finished, this, &TLabTrendForm::LoadFinished);
    FProgressDelay = new QTimer(this);
    FProgressDelay->setSingleShot(true);
    FProgressDelay->setInterval(ProgressDelayMs);
    connect(FProgressDelay, &QTimer::timeout, this, [this] {
        if (FLoading)
            FProgress->show();
    });
    ShowLoading();
}

// Defined here, where TLabTrendLoader is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
TLabTrendForm::~TLabTrendForm() = default;

// The reference points into the model, so what it shows changes with the next load.
const TLabTrend& TLabTrendForm::Trend() const {
    return FModel->Trend();
}

bool TLabTrendForm::IsLoading() const {
    return FLoading;
}

// The previous trend stays in the table until LoadFinished() replaces it, but FLoading keeps the
// copy and save buttons disabled meanwhile.
void TLabTrendForm::Reload() {
    FLoading = true;
    FLoader->Start(FRequest.Folder, FRequest.PatientId, FRequest.ItemOrder);
    ShowLoading();
}

void TLabTrendForm::ShowLoading() {
    lblSummary->setText(QStringLiteral("検査値の表を読み込んでいます…"));
    // A range of 0 to 0 makes the bar a busy indicator, as the number of files is not known yet.
    FProgress->setRange(0, 0);
    // Starting a timer that is already running begins its delay anew, so a reload gets the full
    // 300 ms.
    FProgressDelay->start();
    UpdateButtons();
}

// Runs for success and failure alike: the model takes whatever trend was delivered, and AOk only
// changes the summary. FLoading is cleared first because selecting a row below already leads to
// UpdateButtons().
void TLabTrendForm::LoadFinished(bool AOk, const TLabTrend& ATrend, const QString& AError) {
    FLoading = false;
    FProgressDelay->stop();
    FProgress->hide();
    FModel->SetTrend(ATrend);
    const TLabTrend& trend = FModel->Trend();
    FTable->resizeColumnToContents(TLabTrendModel::colName);
    FTable->resizeColumnToContents(TLabTrendModel::colUnits);

    FLstProblems->clear();
    for (const TLabFileProblem& problem : trend.Problems) {
        auto* item =
            new QListWidgetItem((problem.Skipped ? QStringLiteral("読み込めません: ")
                                                 : QStringLiteral("一部を読み飛ばしました: ")) +
                                    problem.FileName + QStringLiteral(" — ") + problem.Reason,
                                FLstProblems);
        item->setToolTip(problem.Path);
    }
    lblProblems->setVisible(!trend.Problems.isEmpty());
    // The height set below is taken from row 0, so it needs at least one entry. With five
    // problems, a row height of 18 and a frame of 1, it is 3 * 18 + 2 * 1 + 2 = 58 pixels.
    FLstProblems->setVisible(!trend.Problems.isEmpty());
    // As high as its lines, up to three; more scroll, and the table keeps its room.
    if (!trend.Problems.isEmpty())
        FLstProblems->setFixedHeight(int(std::min<qsizetype>(trend.Problems.size(), 3)) *
                                         FLstProblems->sizeHintForRow(0) +
                                     2 * FLstProblems->frameWidth() + 2);

    QString summary;
    if (!AOk) {
        summary = QStringLiteral("フォルダを読み取れませんでした: ") + AError;
    } else if (trend.Reports.isEmpty()) {
        summary = QStringLiteral("患者ID ") + FRequest.PatientId +
                  QStringLiteral(" の検査値の表が保存フォルダにありません（") + FRequest.Folder +
                  QStringLiteral("）");
    } else {
        // The numbered places are filled in turn: the report count is %1, the oldest and newest
        // dates are %2 and %3 together, and the test count is %4. The first and last reports are
        // the date range because reports are ordered oldest first.
        summary = QStringLiteral("%1件の検査値の表（%2 〜 %3）、%4項目")
                      .arg(trend.Reports.size())
                      .arg(LabTrend::DateText(trend.Reports.first()),
                           LabTrend::DateText(trend.Reports.last()))
                      .arg(trend.Tests.size());
        if (std::any_of(trend.Reports.begin(), trend.Reports.end(),
                        [](const TLabReport& AReport) { return AReport.DateFromName; }))
            summary += QStringLiteral("　※ 検査実施日のない表はファイル名の日付");
    }
    if (AOk && trend.LeftOut > 0)
        summary += QStringLiteral("　（新しい%1件のみ、古い%2件は省略）")
                       .arg(trend.Reports.size() + trend.Problems.size())
                       .arg(trend.LeftOut);
    // Files read in part are listed as problems but not counted here: three problems of which two
    // are Skipped give 2.
    qsizetype skipped =
        std::count_if(trend.Problems.begin(), trend.Problems.end(),
                      [](const TLabFileProblem& AProblem) { return AProblem.Skipped; });
    if (skipped > 0)
        summary += QStringLiteral("　読み込めないファイル %1件").arg(skipped);
    lblSummary->setText(summary);

    // Selecting the first row emits selectionChanged, which plots it. Without tests there is no
    // row to select and no such signal, so the chart is given an empty row list to clear the
    // previous drawing.
    if (!trend.Tests.isEmpty()) {
        const QModelIndex first = FModel->index(0, 0);
        FTable->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
        // The newest reports are the ones looked at first.
        FTable->scrollTo(FModel->index(0, FModel->columnCount() - 1));
    } else if (FChart != nullptr) {
        FChart->Plot(trend, {});
    }
    FTable->setFocus();
    // Needed even though PlotRows() does the same, because with no tests that method has not run.
    UpdateButtons();
    // Emitted last, so a receiver finds the table, chart, summary and buttons already up to date.
    Q_EMIT Loaded();
}

// The buttons are updated after plotting because the image button depends on which tests the chart
// now holds.
void TLabTrendForm::PlotRows(const QList<int>& ARows) {
    if (FChart != nullptr)
        FChart->Plot(FModel->Trend(), ARows);
    UpdateButtons();
}

// Puts the current row first, since the first row sets the chart's unit, and the others in table
// order. With rows 2, 5 and 7 selected and 5 current, the result is 5, 2, 7; if 5 is current but
// deselected, it is 2, 7.
void TLabTrendForm::SelectionChanged() {
    QList<int> rows;
    // The current index can be invalid, as on the first load. Its row is then -1, which equals no
    // selected row, so the whole selection goes into others.
    const QModelIndex current = FTable->selectionModel()->currentIndex();
    if (current.isValid() && FTable->selectionModel()->isRowSelected(current.row()))
        rows << current.row();
    QList<int> others;
    for (const QModelIndex& index : FTable->selectionModel()->selectedRows())
        if (index.row() != current.row())
            others << index.row();
    // The selection model returns rows in the order of its ranges, not of the table; sorting makes
    // the drawing independent of the order of clicks.
    std::sort(others.begin(), others.end());
    PlotRows(rows + others);
}

void TLabTrendForm::UpdateButtons() {
    const bool haveTable = !FLoading && !FModel->Trend().Reports.isEmpty();
    btnCopy->setEnabled(haveTable);
    btnCsv->setEnabled(haveTable);
    btnImage->setEnabled(haveTable && FChart != nullptr && !FChart->PlottedTests().isEmpty());
}

void TLabTrendForm::CopyClick() {
    // The whole trend is copied, whatever rows are selected.
    const bool copied = CopyToClipboard(LabTrendText::Tsv(FModel->Trend()));
    Messages::Show(this, copied
                             ? QStringLiteral("検査値の推移の表をクリップボードにコピーしました。"
                                              "\r\nExcelやカルテに貼り付けできます。")
                             : QStringLiteral("クリップボードへのコピーに失敗しました。"));
}

QString TLabTrendForm::AskSavePath(const QString& AFilter, const QString& AName) {
    QFileDialog dialog(this, QString(),
                       QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({AFilter, QStringLiteral("すべてのファイル (*)")});
    // The suggested name contains the patient ID, so it goes through SafeFileName before it is
    // offered.
    dialog.selectFile(SavedFiles::SafeFileName(AName));
    if (Dialogs::RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

// Cancelling the dialog ends quietly; a failed write is reported with its reason. The file holds
// the full trend, not just the selected rows.
void TLabTrendForm::CsvClick() {
    const QString path =
        AskSavePath(QStringLiteral("CSVファイル (*.csv)"),
                    QStringLiteral("検査値の推移_") + FRequest.PatientId + QStringLiteral(".csv"));
    if (path.isEmpty())
        return;
    QString error;
    if (!SavedFiles::WriteFileAtomically(path, LabTrendText::Csv(FModel->Trend()), error)) {
        Messages::Show(this, QStringLiteral("CSVを保存できませんでした: ") + error);
        return;
    }
    Messages::Show(this, QStringLiteral("CSVを保存しました: ") + path);
}

void TLabTrendForm::ImageClick() {
    if (FChart == nullptr)
        return;
    // Read here only to see whether anything is drawn; with an empty chart no dialog opens.
    const QStringList tests = FChart->PlottedTests();
    if (tests.isEmpty())
        return;
    const QString path =
        AskSavePath(QStringLiteral("PNG画像 (*.png)"),
                    QStringLiteral("検査値の推移_") + FRequest.PatientId + QStringLiteral(".png"));
    if (path.isEmpty())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QString error;
    // The picture is encoded in memory first, so a failure here leaves a file already at the
    // chosen path untouched.
    if (!FChart->Picture().save(&buffer, "PNG")) {
        Messages::Show(this, QStringLiteral("グラフの画像を作れませんでした。"));
        return;
    }
    if (!SavedFiles::WriteFileAtomically(path, png, error)) {
        Messages::Show(this, QStringLiteral("画像を保存できませんでした: ") + error);
        return;
    }
    Messages::Show(this, QStringLiteral("グラフの画像を保存しました: ") + path);
}

void ShowLabTrend(QWidget* AOwner, const TLabTrendRequest& ARequest) {
    // The folder is checked before the patient ID, so when both are missing only the folder
    // message appears.
    if (TextRules::Trim(ARequest.Folder).isEmpty() || !QFileInfo(ARequest.Folder).isDir()) {
        Messages::Show(AOwner, QStringLiteral("保存フォルダが見つかりません。\r\n"
                                              "「接続設定」の保存フォルダをご確認ください。"));
        return;
    }
    if (TextRules::Trim(ARequest.PatientId).isEmpty()) {
        Messages::Show(AOwner, QStringLiteral("患者IDのあるファイルを選ぶか、患者IDを入力して"
                                              "ください。"));
        return;
    }
    auto form = std::make_unique<TLabTrendForm>(AOwner, ARequest);
    // The form has two owners, this unique_ptr and its parent widget. The QPointer turns null if
    // the parent deletes it first, and releasing the unique_ptr then prevents a second delete.
    const QPointer<TLabTrendForm> alive(form.get());
    Dialogs::RunModal(*form);
    // An owner destroyed during the modal run has taken its child window with it.
    if (!alive)
        (void)form.release();
}
