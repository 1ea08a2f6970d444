#pragma once
// Text recognition with Tesseract: a few engines, each used by one request at a time.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "reading/uLineDirection.h"
#include "reading/uPagePreparation.h"
#include "reading/uReadingMerge.h"

namespace tesseract {
class TessBaseAPI;
}

struct TRecognitionSettings {
    // Every prepared copy is read once per entry, and the readings vote. The Japanese model
    // alone misses slashes and hyphens between Latin letters ("U/L" as "UL"); with the English
    // one beside it, it reads those, but now and then takes a decimal number or a faint
    // Japanese word for English ("5.6" as "56").
    std::vector<std::string> Languages{"jpn", "jpn+eng"};
    bool Prepare = true; // false: the engine reads the picture as it came
    // Each request on one core. Off, Tesseract's OpenMP teams take both cores for one request
    // and spend most of it waiting (kept to measure against).
    bool SingleCore = true;
    // Lines whose numbers the readings disputed are read once more, alone and larger, and
    // those readings vote too (off to measure against).
    bool ReadDoubtfulLinesAgain = true;
    // All of a request's readings together. A picture that keeps the engines longer (noise
    // read as thousands of characters) fails instead of holding them; pages take a second.
    int DeadlineMs = 60'000;
    TPreparationSettings Preparation;
};

class TRecognizer {
public:
    enum class TStatus { Ok, Empty, Undecodable, TooLarge, Unavailable, TimedOut };

    // At most AMaxEngines engines, each used by one request at a time.
    explicit TRecognizer(size_t AMaxEngines, TRecognitionSettings ASettings = {});
    ~TRecognizer();

    // Recognises Japanese and English text in an encoded image (JPEG, PNG and what else
    // Leptonica reads). Blocks while every engine is busy. ADoubts, when given, receives the
    // numbers of each line of AText that the readings did not agree on.
    TStatus Recognize(std::string_view AImage, std::string& AText,
                      TDoubtfulNumbers* ADoubts = nullptr);

    // Loads every engine on a thread of its own, so that requests do not wait for the
    // language data (one that comes meanwhile loads an engine itself); a request reads with a
    // second engine too when one is idle.
    void Preload();
    void WaitForPreload();

private:
    struct TReaderDeleter {
        void operator()(tesseract::TessBaseAPI* AApi) const;
    };
    using TReader = std::unique_ptr<tesseract::TessBaseAPI, TReaderDeleter>;
    // One reader per entry of the languages; empty when one could not be loaded.
    using TEngine = std::vector<TReader>;

    using TClock = std::chrono::steady_clock;

    TEngine Load() const;
    TStatus ReadWith(TEngine& AEngine, const unsigned char* AData, size_t ASize, std::string& AText,
                     TDoubtfulNumbers* ADoubts);
    // The picture decoded, turned clockwise by AQuarterTurns and prepared: one copy per
    // contrast curve, or the picture itself; none when it cannot be decoded.
    std::vector<TPixPtr> PrepareCopies(const unsigned char* AData, size_t ASize,
                                       int AQuarterTurns) const;
    // Called with the first reading as soon as it is read, while the other readings go on;
    // true stops them.
    using TFirstReadingCheck = std::function<bool(const TPageReading&)>;
    // Every copy read by every reader of AEngine (the first AReaders of them), shared out with
    // an idle engine if there is one: AReadings holds one reading per copy and reader, in that
    // order.
    TStatus ReadCopies(TEngine& AEngine, const std::vector<TPixPtr>& APages,
                       TClock::time_point ADeadline, std::vector<TPageReading>& AReadings,
                       const TFirstReadingCheck& AStopAfterFirst = {}, size_t AReaders = SIZE_MAX);
    // The middle quarter of a copy (half of each side): enough to tell which way the page lies,
    // and read faster than the whole.
    static TPixPtr MiddleQuarterOf(Pix* ACopy);
    // How sure the first reader reads AMiddle after each of AQuarterTurns clockwise, by this
    // engine and an idle one at once if there is one; none when the deadline passed.
    std::optional<std::vector<float>> ProbeConfidences(TEngine& AEngine, Pix* AMiddle,
                                                       const std::vector<int>& AQuarterTurns,
                                                       TClock::time_point ADeadline);
    // For a page whose lines run across (ADirection) or may run either way, the quarter turns
    // clockwise after which AMiddle, a copy's middle quarter, reads far surer than as it lies
    // (AAsItLies for the whole copy), or 0. None when the deadline passed.
    std::optional<int> UprightTurn(TEngine& AEngine, Pix* AMiddle, TLineDirection ADirection,
                                   float AAsItLies, TClock::time_point ADeadline);
    // The lines of AMerged holding doubtful numbers, cut out of one of ACopies, enlarged and
    // read by every reader of AEngine: one more page of readings per reader and copy cut from,
    // added to AReadings.
    TStatus ReadDoubtfulLines(TEngine& AEngine, const std::vector<TPixPtr>& ACopies,
                              const TMergedReading& AMerged, TClock::time_point ADeadline,
                              std::vector<TPageReading>& AReadings);
    TEngine Acquire();
    TEngine TryAcquireIdle();
    void Release(TEngine AEngine);

    const size_t FMaxEngines;
    const TRecognitionSettings FSettings;
    std::mutex FLock;
    std::condition_variable FReleased;
    std::vector<TEngine> FIdle;
    size_t FCreated = 0;
    std::thread FPreloading;
};
