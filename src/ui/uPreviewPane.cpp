#include "ui/uPreviewPane.h"

#include "common/uTextRules.h"
#include "imaging/uCrop.h"
#include "imaging/uFullPicture.h"
#include "imaging/uImageDecode.h"
#include "imaging/uRotate.h"
#include "items/uTextBound.h"
#include "recognition/uSelection.h"
#include "ui/uMessages.h"
#include "ui/uPreviewWidget.h"
#include "ui/uSelectionOverlay.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace {

// The pane's copy of a picture decoded whole: no larger than it is drawn.
TBitmap24 ScreenCopy(const TBitmap24& AWhole, QSize AArea) {
    const QSize fitted = FittedSize(QSize(AWhole.Width(), AWhole.Height()), AArea);
    if (fitted == QSize(AWhole.Width(), AWhole.Height()))
        return AWhole.Clone();
    return DownscaleArea(AWhole, TRect{0, 0, AWhole.Width(), AWhole.Height()}, fitted.width(),
                         fitted.height());
}

TBitmap24 TurnedQuarters(const TBitmap24& ABitmap, int AQuarterTurns) {
    switch (AQuarterTurns % 4) {
    case 1:
        return RotateBitmap90(ABitmap, true);
    case 2:
        return RotateBitmap180(ABitmap);
    case 3:
        return RotateBitmap90(ABitmap, false);
    default:
        return ABitmap.Clone();
    }
}

const QString RotateMemoryText = QStringLiteral("画像を回転するためのメモリが足りません。");

} // namespace

TPreviewPane::TPreviewPane(QWidget* AParent) : QWidget(AParent) {
    imgPreview = new TPreviewWidget(this);
    pbSelect = new TSelectionOverlay(this);
    pbSelect->hide();
    memoText = new QPlainTextEdit(this);
    memoText->setAccessibleName(QStringLiteral("表示中のテキスト"));
    memoText->setReadOnly(true);
    memoText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memoText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memoText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoText->hide();

    FFull = new TFullPicture(this);
    connect(FFull, &TFullPicture::Ready, this, [this] {
        const bool thumbnail = !std::exchange(FThumbnailOf, QByteArray()).isEmpty();
        RefreshScreen(thumbnail);
        Q_EMIT Changed();
    });
    connect(FFull, &TFullPicture::Failed, this, [this](const QString& AError) {
        // The thumbnail is not the photo: a smaller decode may still fit where the full
        // one did not.
        if (!FThumbnailOf.isEmpty())
            ShowScreenDecode(std::exchange(FThumbnailOf, QByteArray()));
        Q_EMIT PictureFailed(AError);
        Q_EMIT Changed();
    });
    connect(FFull, &TFullPicture::TurnRefused, this,
            [this](int AQuarterTurns, const QString& AError) {
                // The screen shows the turns the full picture could not take: undo them there too.
                if (AQuarterTurns != 0 && TurnScreen(4 - AQuarterTurns))
                    DisplayBitmap();
                Messages::Show(window(), AError);
                Q_EMIT Changed();
            });
    // A larger pane needs a sharper copy; made once the resizing settles.
    FRefreshTimer = new QTimer(this);
    FRefreshTimer->setSingleShot(true);
    FRefreshTimer->setInterval(100);
    connect(FRefreshTimer, &QTimer::timeout, this, [this] { RefreshScreen(false); });
}

void TPreviewPane::resizeEvent(QResizeEvent*) {
    // A resize keeps the selection's overlay coordinates; the picture is fitted anew.
    for (QWidget* w : {static_cast<QWidget*>(imgPreview), static_cast<QWidget*>(pbSelect),
                       static_cast<QWidget*>(memoText)})
        w->setGeometry(rect());
    if (FScreen)
        FRefreshTimer->start();
}

QSize TPreviewPane::ScreenSize() const {
    const qreal dpr = devicePixelRatioF();
    return QSize(std::max(1, int(std::ceil(width() * dpr))),
                 std::max(1, int(std::ceil(height() * dpr))));
}

void TPreviewPane::ClearPicture() {
    FThumbnailOf.clear();
    imgPreview->Clear();
    FScreen.reset();
    FFull->Clear();
    FCurImgW = 0;
    FCurImgH = 0;
    pbSelect->ClearSelection();
    pbSelect->hide();
}

void TPreviewPane::ShowText(const QString& AText) {
    FWholeText = AText; // shared with the entry, not copied
    const TBoundedText shown = BoundedForDisplay(AText);
    memoText->setPlainText(
        shown.Cut ? shown.Text + QStringLiteral("\n\n（長いテキストのため、表示はここまでです。全文"
                                                "は保存したファイルにあります）")
                  : shown.Text);
    memoText->show();
    imgPreview->hide();
    ClearPicture();
    Q_EMIT Changed();
}

bool TPreviewPane::ShowImage(const QByteArray& AData) {
    memoText->hide();
    imgPreview->show();
    FThumbnailOf.clear();
    if (LooksLikeJpeg(AData)) {
        // A photo's full decode starts first, on its thread: the cut-out is ready about when
        // a bare decode would be. Its Exif thumbnail shows at once; the sharp picture
        // replaces it when the full one is ready.
        FFull->Load(AData);
        if (std::optional<TScreenPicture> thumbnail = DecodeExifThumbnail(AData, ScreenSize())) {
            FThumbnailOf = AData;
            FCurImgW = thumbnail->FullSize.width();
            FCurImgH = thumbnail->FullSize.height();
            SetScreen(std::move(thumbnail->Bitmap));
            return true;
        }
    }
    return ShowScreenDecode(AData);
}

bool TPreviewPane::ShowScreenDecode(const QByteArray& AData) {
    std::optional<TScreenPicture> screen;
    try {
        screen = DecodeUprightForScreen(AData, ScreenSize());
        if (screen && !screen->Bitmap.IsEmpty() && !screen->Scaled()) {
            // Decoded whole (a small photo, another format): that is the full picture too.
            TBitmap24 copy = ScreenCopy(screen->Bitmap, ScreenSize());
            FFull->SetDecoded(std::move(screen->Bitmap));
            screen->Bitmap = std::move(copy);
        }
    } catch (const std::bad_alloc&) {
        screen.reset();
    }
    if (!screen || screen->Bitmap.IsEmpty()) {
        ClearPicture();
        Q_EMIT Changed();
        return false;
    }
    FCurImgW = screen->FullSize.width();
    FCurImgH = screen->FullSize.height();
    SetScreen(std::move(screen->Bitmap));
    return true;
}

void TPreviewPane::SetScreen(TBitmap24&& ABitmap) {
    // The picture control draws straight from the bitmap's pixels: it lets go of the old
    // ones before they are freed.
    imgPreview->Clear();
    FScreen = std::move(ABitmap);
    DisplayBitmap();
}

void TPreviewPane::DisplayBitmap() {
    imgPreview->SetPicture(BitmapToImage(*FScreen));
    pbSelect->ClearSelection();
    memoText->hide();
    imgPreview->show();
    pbSelect->setVisible(FCurImgW > 0 && FCurImgH > 0);
    pbSelect->raise();
    Q_EMIT Changed();
}

void TPreviewPane::RefreshScreen(bool AReplaceThumbnail) {
    const TBitmap24* full = FFull->Bitmap();
    if (!FScreen || !full)
        return;
    const QSize needed = FittedSize(QSize(full->Width(), full->Height()), ScreenSize());
    if (!AReplaceThumbnail && FScreen->Width() >= needed.width() &&
        FScreen->Height() >= needed.height())
        return;
    try {
        TBitmap24 sharper = ScreenCopy(*full, ScreenSize());
        imgPreview->Clear();
        FScreen = std::move(sharper);
        imgPreview->SetPicture(BitmapToImage(*FScreen)); // the selection stays
    } catch (const std::bad_alloc&) {
        // The copy already shown stays: blurred, not wrong.
    }
}

bool TPreviewPane::TurnScreen(int AQuarterTurns) {
    try {
        TBitmap24 turned = TurnedQuarters(*FScreen, AQuarterTurns);
        imgPreview->Clear();
        FScreen = std::move(turned);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (AQuarterTurns % 2 != 0)
        std::swap(FCurImgW, FCurImgH);
    return true;
}

void TPreviewPane::RotateLeft() {
    Rotate(false);
}

void TPreviewPane::RotateRight() {
    Rotate(true);
}

void TPreviewPane::Rotate(bool AClockwise) {
    if (!FScreen)
        return;
    if (!TurnScreen(AClockwise ? 1 : 3)) {
        Messages::Show(window(), RotateMemoryText);
        return;
    }
    // The full picture turns on its thread; a cut-out waits for it.
    FFull->Turn(AClockwise);
    DisplayBitmap();
}

bool TPreviewPane::ImageShown() const {
    return !imgPreview->isHidden() && FCurImgW > 0;
}

bool TPreviewPane::PictureReady() const {
    return ImageShown() && FFull->Bitmap() != nullptr;
}

const TBitmap24* TPreviewPane::CurrentBitmap() const {
    return FFull->Bitmap();
}

bool TPreviewPane::TextShown() const {
    return !memoText->isHidden() && !TextRules::Trim(memoText->toPlainText()).isEmpty();
}

QString TPreviewPane::ShownText() const {
    return memoText->isHidden() ? QString() : FWholeText;
}

QString TPreviewPane::TextToCopy() const {
    if (!TextShown())
        return QString();
    const QTextCursor cursor = memoText->textCursor();
    return cursor.hasSelection() ? cursor.selection().toPlainText() : FWholeText;
}

bool TPreviewPane::SelectionToImageRect(TRect& ARect) const {
    // The picture is drawn in device pixels (a small picture keeps its own pixel size
    // at any display scale), so the mapping works in them too.
    const qreal dpr = imgPreview->devicePixelRatioF();
    const TSelection& selection = pbSelect->Selection();
    const TRect& sel = selection.Sel();
    const auto device = [dpr](int AValue) { return int(std::lround(AValue * dpr)); };
    const TRect deviceSel{device(sel.Left), device(sel.Top), device(sel.Right), device(sel.Bottom)};
    return ::SelectionToImageRect(deviceSel, selection.HasSel(), int(pbSelect->width() * dpr),
                                  int(pbSelect->height() * dpr), FCurImgW, FCurImgH, ARect);
}

QByteArray TPreviewPane::CropToJpeg(const TRect& ARect) const {
    const TBitmap24* full = FFull->Bitmap();
    if (!full)
        return QByteArray();
    return ::CropToJpeg(*full, ARect);
}
