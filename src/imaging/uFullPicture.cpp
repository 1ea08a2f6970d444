#include "imaging/uFullPicture.h"

#include "imaging/uImageDecode.h"
#include "imaging/uRotate.h"

#include <QMetaObject>

#include <new>

struct TFullPicture::TJobResult {
    std::optional<TBitmap24> Bitmap;
    QString Error;
    // A turn that failed gives its picture back, as it was.
    std::shared_ptr<TBitmap24> Unturned;
    int Turns = 0;
};

TFullPicture::TFullPicture(QObject* AParent, TDecoder ADecoder)
    : QObject(AParent), FDecoder(ADecoder ? std::move(ADecoder) : TDecoder(DecodeUpright)),
      FGeneration(std::make_shared<std::atomic<quint64>>(0)) {
    FPool.setMaxThreadCount(1);
    // libjpeg and the turns need little stack; a small one leaves address space for pictures.
    FPool.setStackSize(1024 * 1024);
    // The thread is made now and kept: made when memory has run short, it would fail to
    // start, and its jobs would wait for ever.
    FPool.setExpiryTimeout(-1);
    FPool.start([] {});
    FPool.setObjectName(QStringLiteral("full picture"));
}

TFullPicture::~TFullPicture() {
    Abandon();
    FPool.waitForDone();
}

void TFullPicture::Abandon() {
    FGeneration->fetch_add(1);
    FBitmap.reset();
    FBusy = false;
    FPendingTurns = 0;
}

void TFullPicture::Clear() {
    Abandon();
}

void TFullPicture::Load(const QByteArray& AFileBytes) {
    Abandon();
    Start([Decoder = FDecoder, Bytes = AFileBytes](TJobResult& AResult,
                                                   const TDecodeWanted& AWanted) {
        AResult.Bitmap = Decoder(Bytes, &AResult.Error, AWanted);
    });
}

void TFullPicture::SetDecoded(TBitmap24&& ABitmap) {
    Abandon();
    FBitmap = std::move(ABitmap);
    Q_EMIT Ready();
}

void TFullPicture::Turn(bool AClockwise) {
    if (!FBusy && !FBitmap)
        return;
    FPendingTurns = (FPendingTurns + (AClockwise ? 1 : 3)) % 4;
    if (!FBusy)
        StartTurns();
}

void TFullPicture::StartTurns() {
    const int turns = FPendingTurns;
    FPendingTurns = 0;
    if (turns == 0) {
        Q_EMIT Ready();
        return;
    }
    // The job owns the picture while it turns: no one reads it meanwhile.
    auto source = std::make_shared<TBitmap24>(std::move(*FBitmap));
    FBitmap.reset();
    Start([source, turns](TJobResult& AResult, const TDecodeWanted&) {
        try {
            AResult.Bitmap = turns == 2 ? RotateBitmap180(std::move(*source))
                                        : RotateBitmap90(*source, turns == 1);
        } catch (const std::bad_alloc&) {
            AResult.Error = QStringLiteral("画像を回転するためのメモリが足りません。");
            AResult.Unturned = source;
            AResult.Turns = turns;
        }
    });
}

void TFullPicture::Start(std::function<void(TJobResult&, const TDecodeWanted&)> AJob) {
    FBusy = true;
    const quint64 generation = FGeneration->load();
    std::shared_ptr<std::atomic<quint64>> latest = FGeneration;
    FPool.start([this, generation, latest, Job = std::move(AJob)] {
        const TDecodeWanted wanted = [&] { return latest->load() == generation; };
        if (!wanted())
            return; // abandoned before it began
        auto result = std::make_shared<TJobResult>();
        Job(*result, wanted);
        // The destructor waits for this job, so the object is alive here; the queued call
        // runs on the window thread, where a newer generation drops it.
        QMetaObject::invokeMethod(
            this, [this, generation, result] { Finish(generation, result); }, Qt::QueuedConnection);
    });
}

void TFullPicture::Finish(quint64 AGeneration, const std::shared_ptr<TJobResult>& AResult) {
    if (AGeneration != FGeneration->load())
        return;
    FBusy = false;
    if (AResult->Unturned) {
        // The picture stays as it was, and so do the turns asked while this one ran.
        FBitmap = std::move(*AResult->Unturned);
        const int undone = (AResult->Turns + FPendingTurns) % 4;
        FPendingTurns = 0;
        Q_EMIT TurnRefused(undone, AResult->Error);
        return;
    }
    if (!AResult->Bitmap || AResult->Bitmap->IsEmpty()) {
        FBitmap.reset();
        FPendingTurns = 0;
        Q_EMIT Failed(AResult->Error.isEmpty() ? QStringLiteral("画像を読み込めません")
                                               : AResult->Error);
        return;
    }
    FBitmap = std::move(*AResult->Bitmap);
    StartTurns();
}
