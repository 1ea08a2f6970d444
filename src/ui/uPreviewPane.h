#pragma once
#include "common/uRect.h"
#include "imaging/uBitmap.h"

#include <QByteArray>
#include <QWidget>
#include <optional>

class QPlainTextEdit;
class QTimer;
class TFullPicture;
class TPreviewWidget;
class TSelectionOverlay;

// The right-hand preview: the picture with the selection overlay on top of it, or the
// text box; one kind is visible at a time, each filling the whole pane. Owns the shown
// picture (upright, with the user's turns) and the selection over it. A photo shows at
// once from a decode at the size of the screen; its full resolution, which cut-outs need,
// follows from a thread (PictureReady).
class TPreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewPane(QWidget* AParent = nullptr);

    void ShowText(const QString& AText);
    // Decodes and shows an image upright by its orientation tag, and starts its full
    // decode. False when it cannot be decoded: the picture area stays empty and there is
    // no selection.
    bool ShowImage(const QByteArray& AData);
    // A quarter turn of the shown picture, on screen at once; the full picture follows. A
    // message, and the picture as it was, when there is not enough memory for it.
    void RotateLeft();
    void RotateRight();

    bool ImageShown() const;   // the picture is visible and holds a bitmap
    bool PictureReady() const; // ... and its full resolution is ready for a cut-out
    bool TextShown() const;    // the text box is visible and holds more than blanks
    // The whole text of the shown entry: the box shows at most a bounded part of it.
    QString ShownText() const;
    // What 📋 copies: the selected part of the shown text, else the whole text; empty when
    // no text (or only blanks) is shown.
    QString TextToCopy() const;

    // The full picture, upright with the user's turns; null until PictureReady.
    const TBitmap24* CurrentBitmap() const;
    int CurImgW() const { return FCurImgW; }
    int CurImgH() const { return FCurImgH; }
    TRect WholeImage() const { return {0, 0, FCurImgW, FCurImgH}; }

    // The selection in bitmap pixels, mapped as the picture is drawn; true when usable.
    bool SelectionToImageRect(TRect& ARect) const;
    // The JPEG bytes of a region of the bitmap; empty when there is nothing to cut.
    QByteArray CropToJpeg(const TRect& ARect) const;

    TPreviewWidget* imgPreview = nullptr;
    TSelectionOverlay* pbSelect = nullptr;
    QPlainTextEdit* memoText = nullptr;

Q_SIGNALS:
    // What is shown changed: the owner recomputes which commands apply.
    void Changed();
    // The picture shows but cannot be had at full resolution.
    void PictureFailed(const QString& AError);

protected:
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    QSize ScreenSize() const;
    void SetScreen(TBitmap24&& ABitmap);
    bool TurnScreen(int AQuarterTurns);
    void Rotate(bool AClockwise);
    void DisplayBitmap();
    void ClearPicture();
    // A sharper copy from the full picture when the pane needs more pixels than it shows, or
    // in place of the Exif thumbnail.
    void RefreshScreen(bool AReplaceThumbnail);
    // The picture decoded at the size the screen needs, shown; false when it does not decode.
    bool ShowScreenDecode(const QByteArray& AData);

    std::optional<TBitmap24> FScreen; // what is drawn: at most the size the pane needs
    // While the screen shows a photo's Exif thumbnail: the photo, decoded for the screen
    // after all should its full decode fail.
    QByteArray FThumbnailOf;
    TFullPicture* FFull = nullptr;
    QTimer* FRefreshTimer = nullptr;
    QString FWholeText;
    int FCurImgW = 0;
    int FCurImgH = 0;
};
