#pragma once

#include "imaging/uBitmap.h"
#include "imaging/uImageDecode.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The shown photo at full resolution, for cut-outs: decoded and turned on a thread of its
// own while the window shows a small copy at once. One job runs at a time, in order; a new
// Load abandons what was asked for the photo before (a decode stops at its next band of
// rows, its result is dropped, a job not yet started is skipped), and turns asked meanwhile
// are applied once the decode is done.
// Lives on the window's thread: every call and signal is there.
class TFullPicture : public QObject {
    Q_OBJECT
public:
    // Decodes file bytes upright, stopping when the picture is no longer wanted;
    // DecodeUpright unless a test gives another.
    using TDecoder =
        std::function<std::optional<TBitmap24>(const QByteArray&, QString*, const TDecodeWanted&)>;

    explicit TFullPicture(QObject* AParent = nullptr, TDecoder ADecoder = {});
    // Waits for the running job (at most one decode or turn): it posts back to this object.
    ~TFullPicture() override;

    // Starts decoding a photo's file bytes; the bitmap is absent until Ready.
    void Load(const QByteArray& AFileBytes);
    // Takes an already decoded bitmap (a picture decoded whole for the screen): Ready at once.
    void SetDecoded(TBitmap24&& ABitmap);
    // A quarter turn of the full picture, after the jobs already asked for.
    void Turn(bool AClockwise);
    void Clear();

    // The full picture, or null while it is decoded or turned, after a failure, and when
    // nothing is loaded.
    const TBitmap24* Bitmap() const { return FBusy || !FBitmap ? nullptr : &*FBitmap; }
    bool IsBusy() const { return FBusy; }

Q_SIGNALS:
    void Ready();
    // The decode failed; no bitmap until the next Load. AError says why.
    void Failed(const QString& AError);
    // A turn failed (for memory): the picture is ready as it was before the last
    // AQuarterTurns quarter turns clockwise (0 to 3) that were asked for.
    void TurnRefused(int AQuarterTurns, const QString& AError);

private:
    struct TJobResult;
    void Start(std::function<void(TJobResult&, const TDecodeWanted&)> AJob);
    void Finish(quint64 AGeneration, const std::shared_ptr<TJobResult>& AResult);
    void StartTurns();
    void Abandon();

    TDecoder FDecoder;
    QThreadPool FPool;
    // Raised on the window thread by every Load and Clear; a job of an older generation
    // is not started and its result is dropped.
    std::shared_ptr<std::atomic<quint64>> FGeneration;
    std::optional<TBitmap24> FBitmap;
    bool FBusy = false;
    int FPendingTurns = 0; // quarter turns clockwise still to apply, 0 to 3
};
