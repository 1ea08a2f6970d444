/*
 * Assembles the main window from its areas and connects their signals, with little logic of its
 * own. Construction builds the widgets, wires them and then loads the settings, as each stage uses
 * what the one before made. Received images and texts go from the connection area to the item
 * list, whose signals tell the preview what to show; recognition results come back to the list as
 * text items. Status messages end in the connection area's status line, while changes in
 * receiving, recognition or the preview lead to UpdateButtons. Closing saves the settings and
 * stops receiving, once.
 */
#include "ui/fmMain.h"

#include "commands/uCommandStates.h"
#include "imaging/uBitmap.h"
#include "platform/uMemory.h"
#include "platform/uSingleInstance.h"
#include "ui/uApplication.h"
#include "ui/uElidedLabel.h"
#include "ui/uFileCommands.h"
#include "ui/uFormLayout.h"
#include "ui/uItemListArea.h"
#include "ui/uMessages.h"
#include "ui/uNotifier.h"
#include "ui/uPreviewWidget.h"
#include "ui/uRecognitionActions.h"
#include "ui/uSelectionOverlay.h"
#include "ui/uStatusLine.h"
#include "ui/uWindowFont.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <algorithm>

TFormMain::TFormMain(QWidget* AParent, int AFontPixelSize)
    : QWidget(AParent), FFontPixelSize(AFontPixelSize) {
    // Runs after the initialiser list, since BuildLayout makes the window font from
    // FFontPixelSize.
    FormCreate();
}

// The order matters: WireCommands connects widgets that BuildLayout creates, and LoadSettings can
// lead to an automatic start of receiving, whose signals must find their connections made.
void TFormMain::FormCreate() {
    BuildLayout();
    WireCommands();
    UpdateButtons();
    FConnection->LoadSettings();
    // Covers a quit that never reaches closeEvent. After an ordinary close this comes as a second
    // call, which FClosing turns into nothing.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TFormMain::FinishBeforeQuit);
}

// The receiving session stops its worker when it goes, with the window.
TFormMain::~TFormMain() = default;

// Measures with a layout built from the font at the time of the call, so the answer follows a
// later font change.
int TFormMain::TextWidthOf(const QString& AText) const {
    return TFormLayout(font()).TextWidth(AText);
}

int TFormMain::LineHeight() const {
    return TFormLayout(font()).LineHeight();
}

const QList<TReceivedImage>& TFormMain::Items() const {
    return FItemList->Items().All();
}

// ---------------------------------------------------------------------------------
// Building

void TFormMain::BuildLayout() {
    setWindowTitle(QStringLiteral("Pictoport（Scanlume PC受信）"));
    setWindowIcon(AppIcon());
    setFont(WindowFont(FFontPixelSize));
    setAutoFillBackground(true);
    const int clientW = 1100;
    const int clientH = 720;
    resize(clientW, clientH);
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(clientW / 2, clientH / 2));
    // Taken after setFont, so that the heights and widths come from the window's own font.
    const TFormLayout layout(font());
    FEditH = layout.EditHeight();
    FBtnH = layout.ButtonHeight();

    // Comes before BuildBody, which places the splitter below this area and reads its boxes and
    // height.
    FConnection = new TConnectionArea(this, layout);

    BuildBody(layout);
    BuildTray();
    LayoutDocked();
}

void TFormMain::BuildBody(const TFormLayout& ALayout) {
    // The list on the left; commands over the preview on the right.
    splBody = new QSplitter(Qt::Horizontal, this);
    splBody->setChildrenCollapsible(false);
    // The function reads the boxes when it is called, so edits to folder, patient ID or auto-save
    // count from the next call on. pnlTool is created further down in this method: the function
    // must not run while the list area is being constructed.
    FItemList = new TItemListArea(splBody, [this] {
        return TSaveTarget{FConnection->edtFolder->text(), pnlTool->edtPatientId->text(),
                           FConnection->chkAutoSave->isChecked()};
    });
    lvImages = FItemList->View();
    const int listW =
        lvImages->columnWidth(0) + lvImages->columnWidth(1) + lvImages->columnWidth(2) + 26;
    auto* right = new QWidget(splBody);
    // Index 0 is the list, index 1 the right side, in the order they joined the splitter. Extra
    // width goes to the right side and the list keeps its own.
    splBody->setStretchFactor(0, 0);
    splBody->setStretchFactor(1, 1);
    const int bodyTop = FConnection->Height();
    splBody->setGeometry(0, bodyTop, width(), height() - bodyTop);
    // What the list and the handle leave over. If the three columns add up to 274, the list gets
    // 300 and, in a window 1100 wide, the right side 800 less the handle.
    const int rightW = width() - listW - splBody->handleWidth();
    splBody->setSizes({listW, rightW});
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);

    pnlTool = new TToolPanel(right, rightW, ALayout);
    rightLayout->addWidget(pnlTool);

    pnlPreview = new TPreviewPane(right);
    rightLayout->addWidget(pnlPreview, 1);
    pnlPreview->memoText->setFont(WindowFont(15)); // 11 points at 96 DPI
}

void TFormMain::BuildTray() {
    FTrayMenu = new QMenu(this);
    FTrayMenu->addAction(QStringLiteral("表示(&S)"), this, &TFormMain::ShowFromTray);
    FTrayMenu->addAction(QStringLiteral("バージョン情報(&A)"), this, &TFormMain::ShowAbout);
    FTrayMenu->addSeparator();
    FTrayMenu->addAction(QStringLiteral("終了(&X)"), this, &TFormMain::ExitFromTray);
    TrayIcon = new QSystemTrayIcon(AppIcon(), this);
    TrayIcon->setToolTip(QStringLiteral("Pictoport"));
    TrayIcon->setContextMenu(FTrayMenu);
    // Other activations, a single click included, are left alone here; the menu comes through
    // setContextMenu.
    connect(TrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) {
                if (r == QSystemTrayIcon::DoubleClick)
                    ShowFromTray();
            });
    // Where the desktop has no notification area there is nothing to show it in; the
    // notifier then announces through the desktop's notification service.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        TrayIcon->setVisible(true);
    FNotifier = new TNotifier(TrayIcon, this);
}

// Also creates the recognition and file commands, which need the finished panels. Recognition
// comes first because the file commands take its job and ask it for the item order.
void TFormMain::WireCommands() {
    connect(FConnection, &TConnectionArea::RunningChanged, this, &TFormMain::UpdateButtons);
    connect(FConnection, &TConnectionArea::ImageReceived, FItemList, &TItemListArea::AddImageItem);
    connect(FConnection, &TConnectionArea::TextReceived, FItemList,
            &TItemListArea::AddReceivedText);

    connect(FItemList, &TItemListArea::ImageToShow, pnlPreview, &TPreviewPane::ShowImage);
    connect(FItemList, &TItemListArea::TextToShow, pnlPreview, &TPreviewPane::ShowText);
    connect(FItemList, &TItemListArea::StatusChanged, this, &TFormMain::ShowStatus);
    connect(FItemList, &TItemListArea::Announce, FNotifier,
            [this](const QString& ATitle, const QString& AText) {
                FNotifier->Announce(ATitle, AText);
            });

    connect(pnlTool->btnRotL, &QPushButton::clicked, pnlPreview, &TPreviewPane::RotateLeft);
    connect(pnlTool->btnRotR, &QPushButton::clicked, pnlPreview, &TPreviewPane::RotateRight);
    // PictureReady and TextShown feed UpdateButtons, so the buttons must be worked out again when
    // the preview changes, not only when another item is chosen.
    connect(pnlPreview, &TPreviewPane::Changed, this, &TFormMain::UpdateButtons);
    connect(pnlPreview, &TPreviewPane::PictureFailed, this, [this](const QString& AError) {
        ShowStatus(QStringLiteral("画像を読み込めませんでした: ") + AError, StatusLine::Maroon,
                   AError);
    });

    // The context holds functions instead of values, so account, patient ID and folder are read as
    // they stand when a command asks. FFileCommands is still null at this point: the last function
    // may be handed over now but must not be called before the assignment below.
    FRecognition = new TRecognitionActions(
        this, pnlPreview,
        TRecognitionContext{[this] { return FConnection->Account(); },
                            [this] { return pnlTool->edtPatientId->text(); },
                            [this] { return FFileCommands->SaveFolderPath(); }});
    connect(pnlTool->btnOcrRegion, &QPushButton::clicked, FRecognition,
            &TRecognitionActions::btnOcrRegionClick);
    connect(pnlTool->btnOcrFull, &QPushButton::clicked, FRecognition,
            &TRecognitionActions::btnOcrFullClick);
    connect(pnlTool->btnRx, &QPushButton::clicked, FRecognition, &TRecognitionActions::btnRxClick);
    connect(pnlTool->btnExtract, &QPushButton::clicked, FRecognition,
            &TRecognitionActions::btnExtractClick);
    connect(FRecognition, &TRecognitionActions::BusyChanged, this, &TFormMain::UpdateButtons);
    connect(FRecognition, &TRecognitionActions::TextProduced, FItemList,
            &TItemListArea::AddTextItem);
    connect(FRecognition, &TRecognitionActions::StatusChanged, this, &TFormMain::ShowStatus);

    // Takes the address of the recognition job, so FRecognition must exist by now and the job must
    // stay in place while the file commands use it. The folder is read from and written to the
    // edit box itself, which leaves no second copy here to keep in step.
    FFileCommands = new TFileCommands(
        this, TFileCommandContext{
                  this, FItemList, pnlPreview, &FRecognition->Job(),
                  [this] { return FConnection->edtFolder->text(); },
                  [this](const QString& AFolder) { FConnection->edtFolder->setText(AFolder); },
                  [this] { return FConnection->Account(); },
                  [this] { return FRecognition->ItemOrder(); }});
    connect(pnlTool->btnCopyText, &QPushButton::clicked, FFileCommands,
            &TFileCommands::btnCopyTextClick);
    connect(pnlTool->btnSaveAs, &QPushButton::clicked, FFileCommands,
            &TFileCommands::btnSaveAsClick);
    connect(FConnection->btnBrowse, &QPushButton::clicked, FFileCommands,
            &TFileCommands::btnBrowseClick);
    connect(pnlTool->btnOpenFolder, &QPushButton::clicked, FFileCommands,
            &TFileCommands::btnOpenFolderClick);
    connect(pnlTool->btnItems, &QPushButton::clicked, FFileCommands, &TFileCommands::btnItemsClick);
    connect(pnlTool->btnHistory, &QPushButton::clicked, FFileCommands,
            &TFileCommands::btnHistoryClick);
    connect(FFileCommands, &TFileCommands::EntryOpened, FItemList, &TItemListArea::AddOpenedItem);
    connect(FFileCommands, &TFileCommands::StatusChanged, this, &TFormMain::ShowStatus);
    connect(lvImages, &TItemListView::FilesDropped, FFileCommands, &TFileCommands::AddFiles);
    connect(lvImages, &TItemListView::ImagePasted, FFileCommands, &TFileCommands::AddPastedImage);
}

void TFormMain::LayoutDocked() {
    // Nothing to place before BuildBody has made the splitter. FConnection is created earlier than
    // the splitter, so this one test covers both.
    if (splBody == nullptr)
        return;
    FConnection->Place(width());
    const int top = FConnection->Height();
    // A window lower than the connection area gives the splitter no height instead of a negative
    // one: with top 250 and height 200, max(0, -50) is 0.
    splBody->setGeometry(0, top, width(), std::max(0, height() - top));
}

// The connection area and the splitter are not in a layout manager, so a resize has to place them
// again.
void TFormMain::resizeEvent(QResizeEvent* AEvent) {
    QWidget::resizeEvent(AEvent);
    LayoutDocked();
}

// ---------------------------------------------------------------------------------
// The areas' operations, for the demo and tests

void TFormMain::AddImageItem(const QString& AFilename, const QString& AContentType,
                             const QByteArray& AData) {
    FItemList->AddImageItem(AFilename, AContentType, AData);
}

void TFormMain::AddReceivedText(const QString& AName, const QByteArray& ABytes) {
    FItemList->AddReceivedText(AName, ABytes);
}

void TFormMain::AddTextItem(const QString& AName, const QString& AText) {
    FItemList->AddTextItem(AName, AText);
}

void TFormMain::AddOpenedItem(const TReceivedImage& AItem) {
    FItemList->AddOpenedItem(AItem);
}

void TFormMain::ShowItem(int AIndex) {
    FItemList->ShowItem(AIndex);
}

// Takes the same path as a status from the receiving session, so AConnected decides the colour.
void TFormMain::SetStatus(const QString& AMessage, bool AConnected) {
    FConnection->ShowWorkerStatus(AMessage, AConnected);
}

// The StatusChanged signals of the list, recognition and file commands meet here, so the window
// needs just one status line.
void TFormMain::ShowStatus(const QString& AText, const QColor& AColor, const QString& AToolTip) {
    FConnection->ShowStatus(AText, AColor, AToolTip);
}

// Works out the states afresh instead of switching single buttons, so it can be called repeatedly
// and in any order once BuildLayout is done. It watches nothing itself: code that changes
// receiving, recognition or the preview has to lead here. FRecognition is null until WireCommands
// creates it, and a signal connected earlier could already call this; that counts as not busy.
void TFormMain::UpdateButtons() {
    const TCommandStates states =
        // A cut-out needs the full picture: until it is ready, nothing applies to the photo.
        CommandStates(pnlPreview->PictureReady(), pnlPreview->TextShown(),
                      FRecognition != nullptr && FRecognition->IsBusy(), IsReceiving());
    FConnection->btnConnect->setEnabled(states.Connect);
    FConnection->btnStop->setEnabled(states.Stop);
    // The three boxes share one flag, so the account is open for editing as a whole or not at all.
    for (QLineEdit* box : {FConnection->edtUrl, FConnection->edtEmail, FConnection->edtPassword})
        box->setEnabled(states.AccountEditable);
    pnlTool->btnOcrRegion->setEnabled(states.OcrRegion);
    pnlTool->btnOcrFull->setEnabled(states.OcrFull);
    pnlTool->btnRx->setEnabled(states.Rx);
    pnlTool->btnExtract->setEnabled(states.Extract);
    pnlTool->btnCopyText->setEnabled(states.CopyText);
    pnlTool->btnItems->setEnabled(states.Items);
}

// ---------------------------------------------------------------------------------
// Showing and closing

void TFormMain::changeEvent(QEvent* AEvent) {
    QWidget::changeEvent(AEvent);
    // Minimised, the window may stay so for hours: the spare picture buffers kept for the
    // next photo go back to the system.
    if (AEvent->type() == QEvent::WindowStateChange && isMinimized()) {
        // Dropped first, since only memory the program has already freed can go back to the
        // system.
        TBitmap24::DropSpareMemory();
        ReturnFreeMemoryToSystem();
    }
}

void TFormMain::closeEvent(QCloseEvent* AEvent) {
    // Done while the window is still there, as a failed save shows a message over it.
    FinishBeforeQuit();
    AEvent->accept();
    // The notification-area icon never keeps the program alive.
    TrayIcon->hide();
}

void TFormMain::FinishBeforeQuit() {
    if (FClosing)
        return;
    // Set before the work begins: saving may show a message, and a close or quit arriving
    // meanwhile must not save and stop a second time.
    FClosing = true;
    FormCloseQuery();
}

void TFormMain::FormCloseQuery() {
    // Saved before stopping, because StopForClose may wait for the session and the settings should
    // be on disk by then.
    FConnection->SaveSettings();
    FConnection->StopForClose();
}

void TFormMain::ShowMe() {
    if (!isVisible())
        show();
    // Clears just the minimised bit, so a window that was maximised before comes back maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    // A desktop may refuse raise and activateWindow from a program that does not have the focus,
    // hence the platform call on the native handle as well.
    BringWindowToFront(winId());
}

void TFormMain::ShowFromTray() {
    ShowMe();
}

void TFormMain::ShowAbout() {
    Messages::Show(
        this,
        QStringLiteral("Pictoport %1\r\nスマートフォンから送られた写真とテキストを受信します。")
            .arg(QStringLiteral(PICTOPORT_VERSION)));
}

void TFormMain::ExitFromTray() {
    // Goes through close() so that closeEvent does its saving and stopping. The program then ends
    // because SetUpApplication lets it quit with its last window.
    close();
}
