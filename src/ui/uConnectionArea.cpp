/*
 * Runs the connection part of the window: settings boxes, start and stop buttons, and status line,
 * with a receiving session behind them. LoadSettings fills the boxes from the settings file but
 * leaves the stored password to a later callback, which may then start receiving. From there on
 * the boxes hold the current values, and SaveSettings copies them into FSettings before a start
 * and at close. Images and texts from the session are passed on as this object's own signals,
 * while its status messages go to the label.
 */
#include "ui/uConnectionArea.h"

#include "common/uErrors.h"
#include "common/uTextRules.h"
#include "files/uSavedFiles.h"
#include "platform/uAutostart.h"
#include "platform/uProtect.h"
#include "settings/uPaths.h"
#include "ui/uElidedLabel.h"
#include "ui/uFormLayout.h"
#include "ui/uMessages.h"
#include "ui/uStatusLine.h"
#include "worker/uReceivingSession.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <algorithm>

namespace {
// PasswordOpened compares the label with this text to tell whether the opening message is still on
// show, so both places must use the same constant.
const QString PasswordOpeningText = QStringLiteral("保存されたパスワードを読み込んでいます…");

// Every character of a password shows as "*". A style sheet says the same, but brings the
// style sheet engine into a window that has no other use for it.
class TAsteriskEchoStyle : public QProxyStyle {
public:
    int styleHint(StyleHint AHint, const QStyleOption* AOption, const QWidget* AWidget,
                  QStyleHintReturn* AReturn) const override {
        if (AHint == SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(AHint, AOption, AWidget, AReturn);
    }
};

// One for the program, freed with the application after every window.
QStyle* AsteriskEchoStyle() {
    // The pointer turns null when the application deletes the style, so a later application object
    // in the same process gets a new one instead of a dangling pointer.
    static QPointer<QStyle> style;
    if (style.isNull()) {
        style = new TAsteriskEchoStyle;
        // QWidget::setStyle does not take ownership, so the application has to.
        style->setParent(QCoreApplication::instance());
    }
    return style;
}
} // namespace

TConnectionArea::TConnectionArea(QWidget* AWindow, const TFormLayout& ALayout)
    : QObject(AWindow), FWindow(AWindow), FSession(new TReceivingSession(this)) {
    const int clientW = AWindow->width();
    const int editH = ALayout.EditHeight();
    const int rowPitch = 9 + editH;
    // These captions repeat the ones given to AddLabeledEdit below. Change them together, or a
    // longer label may be cut off.
    for (const char* caption : {"サーバーURL", "メールアドレス", "パスワード", "保存フォルダ"})
        LabelWidth = std::max(LabelWidth, ALayout.TextWidth(QString::fromUtf8(caption)));
    // The widest caption sets one column for the four rows: if it measures 90, LabelWidth is 98
    // and the edits start at 16 + 98 + 10 = 124.
    LabelWidth += 8;
    EditLeft = 16 + LabelWidth + 10;

    grpSettings = new QGroupBox(QStringLiteral(" 接続設定 "), AWindow);
    // With an edit height of 23 the pitch is 32: the rows start at 22, 54, 86 and 118, and the box
    // is 22 + 128 + 12 = 162 high.
    FGroupHeight = 22 + 4 * rowPitch + 12;
    grpSettings->setGeometry(0, 0, clientW, FGroupHeight);
    edtUrl = AddLabeledEdit(ALayout, QStringLiteral("サーバーURL"), 22 + 0 * rowPitch, false);
    edtEmail = AddLabeledEdit(ALayout, QStringLiteral("メールアドレス"), 22 + 1 * rowPitch, false);
    edtPassword = AddLabeledEdit(ALayout, QStringLiteral("パスワード"), 22 + 2 * rowPitch, true);
    edtFolder = AddLabeledEdit(ALayout, QStringLiteral("保存フォルダ"), 22 + 3 * rowPitch, false);
    int x = EditLeft + 400 + 6;
    int y = 22 + 3 * rowPitch;
    btnBrowse = ALayout.AddButton(grpSettings, QStringLiteral("参照..."), x, y, 70);
    const int checkX = x + 24;
    chkAutoSave =
        ALayout.AddCheckBox(grpSettings, QStringLiteral("受信した画像を自動保存する"), checkX, 26);
    chkAutoConnect = ALayout.AddCheckBox(
        grpSettings, QStringLiteral("起動時に自動的に受信を開始する"), checkX, 26 + rowPitch);
    chkRunAtStartup =
        ALayout.AddCheckBox(grpSettings, RunAtStartupCaption(), checkX, 26 + 2 * rowPitch);

    pnlControl = new QWidget(AWindow);
    FControlHeight = 18 + ALayout.ButtonHeight();
    pnlControl->setGeometry(0, FGroupHeight, clientW, FControlHeight);
    x = 16;
    y = 9;
    btnConnect = ALayout.AddButton(pnlControl, QStringLiteral("▶ 受信開始"), x, y, 110);
    btnStop = ALayout.AddButton(pnlControl, QStringLiteral("■ 停止"), x, y, 80);
    lblStatus = new TElidedLabel(QStringLiteral("停止中"), pnlControl);
    lblStatus->setGeometry(x + 14, y + (ALayout.ButtonHeight() - ALayout.LineHeight()) / 2,
                           pnlControl->width() - x - 30, ALayout.LineHeight() + 2);
    // Remembered so that Place can stretch the label with the window. QRect::right() is left +
    // width - 1, hence the extra 1: in a panel 1100 wide the label's right() is 1083 and the gap
    // 16.
    FStatusRightGap = pnlControl->width() - lblStatus->geometry().right() - 1;
    ShowStopped();

    connect(btnConnect, &QPushButton::clicked, this, &TConnectionArea::StartReceiving);
    connect(btnStop, &QPushButton::clicked, this, &TConnectionArea::StopReceiving);
    // Once editing ends, a relative folder is replaced by the absolute one it stands for. Text
    // that differs from it only by what Trim removes stays as typed. setText does not emit
    // editingFinished, so this cannot call itself.
    connect(edtFolder, &QLineEdit::editingFinished, this, [this] {
        const QString absolute = SavedFiles::AbsoluteFolder(edtFolder->text());
        if (absolute != TextRules::Trim(edtFolder->text()))
            edtFolder->setText(absolute);
    });
    connect(FSession, &TReceivingSession::ImageReceived, this, &TConnectionArea::ImageReceived);
    connect(FSession, &TReceivingSession::TextReceived, this, &TConnectionArea::TextReceived);
    connect(FSession, &TReceivingSession::StatusChanged, this, &TConnectionArea::ShowWorkerStatus);
}

// Needs grpSettings, LabelWidth and EditLeft set beforehand. The label is centred on the edit:
// with heights of 23 and 17 it starts 3 pixels lower.
QLineEdit* TConnectionArea::AddLabeledEdit(const TFormLayout& ALayout, const QString& ACaption,
                                           int AY, bool AIsPassword) {
    const int editH = ALayout.EditHeight();
    auto* label = new QLabel(ACaption, grpSettings);
    label->setGeometry(16, AY + (editH - ALayout.LineHeight()) / 2, LabelWidth,
                       ALayout.LineHeight() + 2);
    auto* edit = new QLineEdit(grpSettings);
    edit->setGeometry(EditLeft, AY, 400, editH);
    if (AIsPassword) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setStyle(AsteriskEchoStyle());
    }
    label->setBuddy(edit);
    return edit;
}

void TConnectionArea::Place(int AWidth) {
    grpSettings->setGeometry(0, 0, AWidth, FGroupHeight);
    pnlControl->setGeometry(0, FGroupHeight, AWidth, FControlHeight);
    QRect status = lblStatus->geometry();
    // Undoes the sum made in the constructor: at width 1300 and a gap of 16, right() becomes 1283.
    // The left edge does not move.
    status.setRight(AWidth - FStatusRightGap - 1);
    lblStatus->setGeometry(status);
}

void TConnectionArea::LoadSettings() {
    FSettings.LoadFile();
    SettingsToControls();
    // An unreadable file also leaves StoredPassword empty, so the next branch returns and this
    // warning is not replaced by the password message.
    if (FSettings.FileUnreadable) {
        ShowStatus(QStringLiteral("設定ファイルを読み取れなかったため、既定の設定で起動しました"
                                  "。元のファイルは保存時に ") +
                       TAppSettings::BackupPath() + QStringLiteral(" として残します"),
                   StatusLine::Maroon);
    }
    if (FSettings.StoredPassword.isEmpty()) {
        // Nothing needs the key before a password is typed; asking then keeps the keyring,
        // and the libraries and bus connection behind it, out of a window left signed out.
        // The key is ready by the time the typed password is saved.
        connect(
            edtPassword, &QLineEdit::textEdited, this,
            [this] { PlatformPrepareKey(ConfigDir(), this, [] {}); }, Qt::SingleShotConnection);
        AutoConnect();
        return;
    }
    // The keyring may wait for the user to unlock it; the window does not.
    PlatformPrepareKey(ConfigDir(), this, [this, stored = FSettings.StoredPassword] {
        // Works on its own copy of the stored text. A save may replace StoredPassword before the
        // key is ready, and PasswordOpened compares the two to notice that.
        PasswordOpened(TAppSettings::OpenPassword(stored));
    });
    ShowStatus(PasswordOpeningText,
               FWindow->palette().color(QPalette::Disabled, QPalette::WindowText));
}

void TConnectionArea::PasswordOpened(const TOpenedPassword& AResult) {
    const bool current = AResult.Stored == FSettings.StoredPassword;
    // Accepted before the tests below: even when the user was quicker, Save needs to know what the
    // stored password opened to, to tell an unchanged password from a new or a cleared one.
    FSettings.AcceptOpenedPassword(AResult);
    // Typed or connected meanwhile: what the user did wins.
    if (!current || FSession->IsReceiving() || !edtPassword->text().isEmpty()) {
        // Removes only the opening message; a status that a running session has set meanwhile
        // stays.
        if (lblStatus->text() == PasswordOpeningText)
            ShowStopped();
        return;
    }
    if (!FSettings.PasswordOpened()) {
        // Said once; the stored password stays in the file until a new one is typed.
        ShowStatus(
            QStringLiteral(
                "保存されたパスワードを読み取れませんでした。パスワードを入力し直してください: ") +
                FSettings.PasswordError,
            StatusLine::Maroon);
        return;
    }
    // Must come before AutoConnect, since StartReceiving takes the account from the boxes and not
    // from FSettings.
    edtPassword->setText(FSettings.Password);
    ShowStopped();
    AutoConnect();
}

void TConnectionArea::AutoConnect() {
    // Tested here so that a start without email or password stays quiet instead of bringing up
    // StartReceiving's message.
    if (FSettings.AutoConnect && !FSettings.Email.isEmpty() && !FSettings.Password.isEmpty())
        StartReceiving();
}

void TConnectionArea::SettingsToControls() {
    edtUrl->setText(FSettings.ServerUrl);
    edtEmail->setText(FSettings.Email);
    // Still empty when LoadSettings calls this, because LoadFile leaves the password closed;
    // PasswordOpened fills the box later.
    edtPassword->setText(FSettings.Password);
    // Shown as the absolute folder it means, so that the user sees where files go.
    edtFolder->setText(SavedFiles::AbsoluteFolder(FSettings.SaveFolder));
    chkAutoSave->setChecked(FSettings.AutoSave);
    chkAutoConnect->setChecked(FSettings.AutoConnect);
    chkRunAtStartup->setChecked(FSettings.RunAtStartup);
}

void TConnectionArea::ControlsToSettings() {
    FSettings.ServerUrl = TextRules::Trim(edtUrl->text());
    FSettings.Email = TextRules::Trim(edtEmail->text());
    // Not trimmed, unlike the others: blanks may belong to a password.
    FSettings.Password = edtPassword->text();
    FSettings.SaveFolder = TextRules::Trim(edtFolder->text());
    FSettings.AutoSave = chkAutoSave->isChecked();
    FSettings.AutoConnect = chkAutoConnect->isChecked();
    FSettings.RunAtStartup = chkRunAtStartup->isChecked();
}

void TConnectionArea::SaveSettings() {
    // While the stored password is not opened, its box may be empty; Save then writes
    // StoredPassword back instead of dropping it.
    ControlsToSettings();
    try {
        // A failure is shown but not passed on, so a start or a close goes ahead with the values
        // in memory.
        FSettings.Save();
    } catch (const std::exception& e) {
        // Settings that silently did not stick would be lost at the next start.
        Messages::Show(FWindow,
                       QStringLiteral("設定を保存できませんでした:\r\n") + ErrorMessage(e));
    }
    // The box means what the next sign-in does, whether or not receiving starts first.
    UpdateRunAtStartup(FSettings.RunAtStartup);
}

// Runs with each save, not only when the box changes, and hands over the path the program has now.
void TConnectionArea::UpdateRunAtStartup(bool AEnable) {
    if (!SetRunAtStartup(AEnable, QCoreApplication::applicationFilePath()))
        Messages::Show(FWindow,
                       AEnable ? QStringLiteral("サインイン時の自動起動を設定できませんでした。")
                               : QStringLiteral("サインイン時の自動起動を解除できませんでした。"));
}

// Reads the boxes, so a command works with what is typed even before it is saved. The trimming
// must match ControlsToSettings.
TAccount TConnectionArea::Account() const {
    return {TextRules::Trim(edtUrl->text()), TextRules::Trim(edtEmail->text()),
            edtPassword->text()};
}

void TConnectionArea::SetPollTimings(const TPollTimings& ATimings) {
    FSession->SetPollTimings(ATimings);
}

bool TConnectionArea::IsReceiving() const {
    return FSession->IsReceiving();
}

void TConnectionArea::StartReceiving() {
    if (FSession->IsReceiving())
        return;
    // Checked before SaveSettings, so that a refused start does not write an incomplete account to
    // the file.
    if (!Account().IsComplete()) {
        Messages::Show(
            FWindow, QStringLiteral("サーバーURL・メールアドレス・パスワードを入力してください。"));
        return;
    }
    // Also brings FSettings up to date with the boxes; without it the session would start with the
    // account as last loaded or saved.
    SaveSettings();
    FSession->Start({FSettings.ServerUrl, FSettings.Email, FSettings.Password});
    Q_EMIT RunningChanged();
}

void TConnectionArea::StopReceiving() {
    FSession->Stop();
    Q_EMIT RunningChanged();
    // Comes last, so that the stopped text replaces what the session reported before.
    ShowStopped();
}

void TConnectionArea::StopForClose() {
    StopReceiving();
    // Only with auto-save on does closing wait for the session to end, and then for a limited
    // time.
    if (chkAutoSave->isChecked())
        FSession->WaitForStopped(2000);
}

void TConnectionArea::ShowStopped() {
    ShowStatus(QStringLiteral("停止中"),
               FWindow->palette().color(QPalette::Disabled, QPalette::WindowText));
}

void TConnectionArea::ShowStatus(const QString& AText, const QColor& AColor,
                                 const QString& AToolTip) {
    StatusLine::Set(lblStatus, AText, AColor);
    // Set with each message, so that one without a tool tip clears the tip of the message before.
    lblStatus->setToolTip(AToolTip);
}

void TConnectionArea::ShowWorkerStatus(const QString& AMessage, bool AConnected) {
    ShowStatus(AMessage, AConnected ? StatusLine::Green : StatusLine::Maroon);
}
