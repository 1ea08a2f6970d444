/*
 * Feeds received texts and pictures into the core list FItems and mirrors each one as a new row 0
 * of the tree. Rows and core entries share one index, so an add to FItems must be followed at once
 * by ShowNewEntry. Received text takes one of three routes, by size and then by whether it decodes
 * as UTF-8; only the large-text save leaves the calling thread, and its result returns through a
 * queued call. Display, status and announcements all go out as signals, so nothing here knows the
 * widgets that show them.
 */
#include "ui/uItemListArea.h"

#include "platform/uMemory.h"
#include "service/uTextCharset.h"
#include "ui/uClipboard.h"
#include "ui/uDialogLook.h"
#include "ui/uItemListView.h"
#include "ui/uStatusLine.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPointer>
#include <QSignalBlocker>
#include <QStringDecoder>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>

// The view belongs to AParent, not to this object. ASaveTarget is called unchecked on arrivals, so
// it must hold a callable.
TItemListArea::TItemListArea(QWidget* AParent, std::function<TSaveTarget()> ASaveTarget)
    : QObject(AParent), FView(new TItemListView(AParent)), FSaveTarget(std::move(ASaveTarget)) {
    FView->setAccessibleName(QStringLiteral("受信した項目"));
    FView->setColumnCount(3);
    FView->setHeaderLabels(
        {QStringLiteral("時刻"), QStringLiteral("ファイル名"), QStringLiteral("保存")});
    FView->setRootIsDecorated(false);
    FView->setUniformRowHeights(true);
    FView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FView->setSelectionMode(QAbstractItemView::SingleSelection);
    FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FView->header()->setStretchLastSection(false);
    const QFontMetrics metrics(FView->font());
    FView->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("00:00")) + 20);
    FView->setColumnWidth(1, 150);
    FView->setColumnWidth(2, metrics.horizontalAdvance(QStringLiteral("保存済")) + 18);
    // Without a size from the model the header measures its captions in bold (for a sorted
    // column), which loads the bold CJK face, 2 MB, for captions drawn in the regular one.
    const int headerHeight =
        metrics.height() + 2 * FView->style()->pixelMetric(QStyle::PM_HeaderMargin);
    // Takes the widths set just above, so it has to run after the setColumnWidth calls.
    for (int column = 0; column < FView->columnCount(); ++column)
        FView->headerItem()->setSizeHint(column, QSize(FView->columnWidth(column), headerHeight));
    KeepSelectionVisible(FView); // also when the list loses the focus
    connect(FView, &QTreeWidget::itemSelectionChanged, this, &TItemListArea::SelectionChanged);
}

// The current row counts only while it is also selected, since a tree can keep a current row with
// nothing selected. With three entries and no selection the result is 0; the -1 of an empty list
// is refused by ShowItem.
int TItemListArea::ChosenIndex() const {
    if (QTreeWidgetItem* current = FView->currentItem(); current && current->isSelected())
        return FView->indexOfTopLevelItem(current);
    return FItems.IsEmpty() ? -1 : 0;
}

// The entry must already stand at index 0 of FItems. An empty SavedPath leaves the third column
// blank.
void TItemListArea::ShowNewEntry() {
    const TReceivedImage& item = FItems.At(0);
    auto* row =
        new QTreeWidgetItem({item.ReceivedAt.toString(QStringLiteral("HH:mm")), item.Filename,
                             item.SavedPath.isEmpty() ? QString() : QStringLiteral("保存済")});
    FView->insertTopLevelItem(0, row);
    {
        // Shown below whether or not row 0 was already the selected one.
        const QSignalBlocker block(FView);
        // With the view's signals blocked, SelectionChanged does not run here, so the call below
        // shows the entry exactly once.
        FView->setCurrentItem(row);
    }
    ShowItem(0);
}

void TItemListArea::SelectionChanged() {
    const QList<QTreeWidgetItem*> selected = FView->selectedItems();
    // An emptied selection sends nothing, so what was last shown stays.
    if (!selected.isEmpty())
        ShowItem(FView->indexOfTopLevelItem(selected.first()));
}

void TItemListArea::ShowItem(int AIndex) {
    if (AIndex < 0 || AIndex >= FItems.Count())
        return;
    const TReceivedImage& item = FItems.At(AIndex);
    if (item.IsText) {
        Q_EMIT TextToShow(item.Text);
        return;
    }
    QByteArray bytes;
    QString error;
    // A failed read is reported first, and ImageToShow still follows; its receivers must cope with
    // bytes that hold no picture.
    if (!FItems.Bytes(AIndex, bytes, error))
        Q_EMIT StatusChanged(QStringLiteral("画像ファイルを読み込めませんでした: ") + error,
                             StatusLine::Maroon, item.SavedPath);
    Q_EMIT ImageToShow(bytes);
}

void TItemListArea::AddImageItem(const QString& AFilename, const QString& AContentType,
                                 const QByteArray& AData) {
    // The save target is fetched anew for each arrival, so a changed setting applies from the next
    // item on. An empty result means the picture was saved; a failure still leaves it listed and
    // shown.
    const QString failure = FItems.AddImage(FSaveTarget(), AFilename, AContentType, AData);
    ShowNewEntry();
    if (!failure.isEmpty()) {
        Q_EMIT StatusChanged(failure, StatusLine::Maroon, failure);
        Q_EMIT Announce(QStringLiteral("画像を受信しましたが、保存できませんでした"), AFilename);
    } else {
        Q_EMIT Announce(QStringLiteral("画像を受信しました"), AFilename);
    }
    // Once this hand-over has ended, its body and the pictures decoded for the last one
    // are freed; give that memory back instead of keeping it in the heap.
    QTimer::singleShot(0, this, [] { ReturnFreeMemoryToSystem(); });
}

// Unlike the receiving paths, this neither asks for a save target nor announces anything.
void TItemListArea::AddOpenedItem(const TReceivedImage& AItem) {
    FItems.AddOpened(AItem);
    ShowNewEntry();
}

void TItemListArea::AddReceivedText(const QString& AName, const QByteArray& ABytes) {
    // Tested before any decoding; a text of exactly MaxConvertedTextBytes still takes the normal
    // route.
    if (ABytes.size() > MaxConvertedTextBytes) {
        AddLargeText(AName, ABytes);
        return;
    }
    // Stateless makes a sequence cut off at the end an error instead of a remainder kept for a
    // next call: data ending in E3 81, two bytes of a three-byte character, counts as unreadable.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result is turned into a QString, so the type must stay
    // spelled out: with auto, hasError() would be asked before any conversion had run.
    const QString text = utf8.decode(ABytes);
    if (!utf8.hasError()) {
        AddTextItem(AName, text);
        return;
    }
    // Hands over the original bytes, because the decoded text has replacement characters where
    // decoding failed.
    const ItemSaver::TSaved saved = FItems.AddUnreadableText(FSaveTarget().Folder, AName, ABytes);
    ShowNewEntry();
    const QString status =
        saved.Path.isEmpty()
            ? QStringLiteral("文字コードを読み取れないテキストを保存できませんでした: ") +
                  saved.Error
            : QStringLiteral("文字コードを読み取れないテキストを、受信したまま保存しました: ") +
                  saved.Path;
    Q_EMIT StatusChanged(status, StatusLine::Maroon,
                         saved.Path.isEmpty() ? saved.Error : saved.Path);
    Q_EMIT Announce(QStringLiteral("読み取れないテキストを受信しました"), AName);
}

void TItemListArea::AddLargeText(const QString& AName, const QByteArray& ABytes) {
    // Decoding, converting and writing hundreds of megabytes would hold the window for
    // seconds and take several times the text's size.
    const QString folder = FSaveTarget().Folder;
    QPointer<TItemListArea> guard(this);
    // The folder was fetched beforehand so that FSaveTarget is not called from the pool thread.
    // The lambda owns its copies, and QByteArray shares its data, so the text is not duplicated.
    QThreadPool::globalInstance()->start([guard, folder, AName, ABytes] {
        const ItemSaver::TSaved saved = ItemSaver::SaveTextBytes(folder, AName, ABytes);
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [guard, AName, ABytes, saved] {
                    // Tested in the application object's thread, not in the worker. If the area is
                    // gone by then, the file stays on disk but no entry is made.
                    if (guard)
                        guard->LargeTextSaved(AName, ABytes, saved);
                },
                Qt::QueuedConnection);
    });
}

// The entry is listed when its save ends, so items that arrived in the meantime sit below it. It
// is listed after a failed save too, and the clipboard is left alone.
void TItemListArea::LargeTextSaved(const QString& AName, const QByteArray& ABytes,
                                   const ItemSaver::TSaved& ASaved) {
    FItems.AddLargeText(AName, ABytes, ASaved);
    ShowNewEntry();
    if (ASaved.Path.isEmpty())
        Q_EMIT StatusChanged(QStringLiteral("大きなテキストを保存できませんでした: ") +
                                 ASaved.Error,
                             StatusLine::Maroon, ASaved.Error);
    else
        Q_EMIT StatusChanged(QStringLiteral("大きなテキストを受信したまま保存しました: ") +
                                 ASaved.Path,
                             StatusLine::Green, ASaved.Path);
    Q_EMIT Announce(QStringLiteral("テキストを受信しました（大きいため表示していません）"), AName);
}

void TItemListArea::AddTextItem(const QString& AName, const QString& AText) {
    // Must come before the clipboard copy, which reads entry 0 and would otherwise pick up the
    // previous item.
    const ItemSaver::TSaved saved = FItems.AddText(FSaveTarget().Folder, AName, AText);
    // The whole text, however long: the box shows a part, the clipboard gets the data.
    // Another program may take the clipboard at once; only what stuck is reported.
    const bool onClipboard = CopyToClipboard(FItems.At(0).Text);
    ShowNewEntry();
    const QString copyText = onClipboard ? QStringLiteral("クリップボードにコピー済")
                                         : QStringLiteral("クリップボードへのコピーに失敗しました");
    // Green needs both the save and the copy to succeed; a saved file with a failed copy is
    // maroon, yet still has its path as tooltip.
    if (!saved.Path.isEmpty()) {
        Q_EMIT StatusChanged(copyText + QStringLiteral(" ／ 保存先: ") + saved.Path,
                             onClipboard ? StatusLine::Green : StatusLine::Maroon, saved.Path);
    } else {
        Q_EMIT StatusChanged(copyText + QStringLiteral(" ／ ファイル保存に失敗しました: ") +
                                 saved.Error,
                             StatusLine::Maroon, saved.Error);
    }
    // The announcement tells only how the copy went; a failed save appears in the status alone.
    Q_EMIT Announce(
        onClipboard ? QStringLiteral("テキストを取得（クリップボードにコピーしました）")
                    : QStringLiteral("テキストを取得（クリップボードへのコピーに失敗しました）"),
        AName);
}
