#include "reading/uRecognizer.h"

#include "reading/uGlyphShapes.h"
#include "reading/uLineDirection.h"
#include "reading/uReadingMerge.h"

#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <system_error>

namespace {

// Decoding beyond this would take gigabytes; phone pictures stay far below it.
constexpr long long kMaxPixels = 80'000'000;

// Tesseract's OpenMP loops start a team of threads for each step of the network. With a few
// cores and requests on several threads at once, the teams mostly wait on each other: a page
// took four times as long as on one core. Parallel regions entered on this thread run on it
// alone. Found at run time, since which OpenMP runtime Tesseract brings, if any, is its own.
void KeepRecognitionOnThisThread() {
    using TSetMaxActiveLevels = void (*)(int);
    static const auto SetMaxActiveLevels =
        reinterpret_cast<TSetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (SetMaxActiveLevels != nullptr) {
        SetMaxActiveLevels(0);
    }
}

using TClock = std::chrono::steady_clock;

// The first reading of an upright page of print, even a dim and noisy one, is at least 62 sure
// in the generated report photos; of a page on its side or upside down, at most 46.
constexpr float kDoubtfulConfidence = 54;
// How much surer a turned copy must read to be taken for the upright one; upside down, where the
// lines are known to run across and that is the only turn left (on the report photos, upside
// down read 8 to 46 surer than as it lay for pages lying so, and at least 3 less for upright
// ones).
constexpr float kTurnMargin = 10;
constexpr float kUpsideDownMargin = 5;
// A doubtful line read again on its own is enlarged by this much. Cut out of the page, it reads
// differently even at its own size; a quarter larger its readings settled the most disputes on
// the generated report photos (at its own size, 1.5 and 2 times, fewer).
constexpr float kRereadScale = 1.25f;

struct TBoxDeleter {
    void operator()(Box* ABox) const { boxDestroy(&ABox); }
};
using TBoxPtr = std::unique_ptr<Box, TBoxDeleter>;

struct TPixDeleter {
    void operator()(Pix* APix) const { pixDestroy(&APix); }
};
using TPixOwner = std::unique_ptr<Pix, TPixDeleter>;

// The ink of a box (right and bottom outside it) of a one-bit page.
TGlyphInk InkOf(Pix* APage, int ALeft, int ATop, int ARight, int ABottom) {
    const int PageWidth = static_cast<int>(pixGetWidth(APage));
    const int PageHeight = static_cast<int>(pixGetHeight(APage));
    ALeft = std::max(ALeft, 0);
    ATop = std::max(ATop, 0);
    ARight = std::min(ARight, PageWidth);
    ABottom = std::min(ABottom, PageHeight);
    TGlyphInk Ink(ARight - ALeft, ABottom - ATop);
    const l_uint32* Data = pixGetData(APage);
    const int Words = static_cast<int>(pixGetWpl(APage));
    for (int Y = 0; Y < Ink.Height(); ++Y) {
        const l_uint32* Row = Data + static_cast<ptrdiff_t>(ATop + Y) * Words;
        for (int X = 0; X < Ink.Width(); ++X) {
            if (GET_DATA_BIT(Row, ALeft + X)) {
                Ink.Set(X, Y);
            }
        }
    }
    return Ink;
}

// Changes the ink of a line's numbers and signs asks for: a number's last 1 or 7 that is an
// upward arrow becomes the arrow after a blank ("451" for a printed "45 ↑" would be a value ten
// times too high), a plus with a bar under it the plus-minus sign ("(+)" for "(±)"), and a 6, 8
// or 9 that is a zero with a dot or a slash inside becomes the zero ("9.21" for "0.21"). Words
// of digits and the signs that go with them only.
struct TShapeEdit {
    size_t At;
    size_t Length;
    std::string With;
};
struct TLineShapes {
    std::vector<TShapeEdit> Signs; // arrows and plus-minus signs, made in any case
    std::vector<TShapeEdit> Zeros;
    bool MarkedZeroSeen = false; // among Zeros, one read as a 6 or 9; or a zero with a dot
    bool Unclear = false;        // a 6, 8 or 9 of a number that could not be told from a zero
};

// The ink of AWord's characters as read (AText), cut where its columns hold none; empty where
// that does not give one piece per character.
std::vector<TGlyphInk> PiecesOfWord(const tesseract::LTRResultIterator& AWord, Pix* APage,
                                    const std::string& AText) {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    if (!AWord.BoundingBox(tesseract::RIL_WORD, &Left, &Top, &Right, &Bottom)) {
        return {};
    }
    return CutAtGaps(InkOf(APage, Left, Top, Right, Bottom), AText);
}

TLineShapes ReadShapes(const tesseract::ResultIterator& ALine, Pix* APage,
                       const std::string& AText) {
    TLineShapes Shapes;
    tesseract::LTRResultIterator Word(ALine);
    size_t Cursor = 0;
    for (;;) {
        const std::unique_ptr<char[]> Raw(Word.GetUTF8Text(tesseract::RIL_WORD));
        const std::string Text = Raw ? Raw.get() : "";
        const size_t At = Text.empty() ? std::string::npos : AText.find(Text, Cursor);
        const bool Number =
            std::any_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; }) &&
            std::all_of(Text.begin(), Text.end(), [](char C) {
                return (C >= '0' && C <= '9') || std::strchr(".,/:-()~%", C) != nullptr;
            });
        // A qualitative result: "(+)", "(2+)".
        const bool Sign = Text.find('+') != std::string::npos &&
                          std::all_of(Text.begin(), Text.end(), [](char C) {
                              return (C >= '0' && C <= '9') || C == '(' || C == ')' || C == '+';
                          });
        if (At != std::string::npos && Sign) {
            Cursor = At + Text.size();
            const std::vector<TGlyphInk> Pieces = PiecesOfWord(Word, APage, Text);
            for (size_t Index = 0; Index < Pieces.size(); ++Index) {
                if (Text[Index] == '+' && LooksLikePlusMinus(Pieces[Index])) {
                    Shapes.Signs.push_back({At + Index, 1, "±"});
                }
            }
        }
        if (At != std::string::npos && Number) {
            Cursor = At + Text.size();
            const std::vector<TGlyphInk> Pieces = PiecesOfWord(Word, APage, Text);
            for (size_t Index = 0; Index < Text.size(); ++Index) {
                if (Text[Index] == '0' && !Pieces.empty() && IsDottedZero(Pieces[Index])) {
                    Shapes.MarkedZeroSeen = true;
                }
                if (Text[Index] != '6' && Text[Index] != '8' && Text[Index] != '9') {
                    continue;
                }
                // A lone digit in more than one piece is no digit at all (a kanji's strokes).
                if (Pieces.empty() && Text.size() == 1) {
                    continue;
                }
                const TZeroShape Shape =
                    Pieces.empty() ? TZeroShape::Unclear : ZeroShapeOf(Pieces[Index], Text[Index]);
                if (Shape == TZeroShape::Zero) {
                    Shapes.Zeros.push_back({At + Index, 1, "0"});
                    Shapes.MarkedZeroSeen = Shapes.MarkedZeroSeen || Text[Index] != '8';
                } else if (Shape == TZeroShape::Unclear) {
                    Shapes.Unclear = true;
                }
            }
            const bool Digits =
                Text.size() >= 2 && std::all_of(Text.begin(), Text.end(), [](char C) {
                    return (C >= '0' && C <= '9') || C == '.' || C == ',';
                });
            if (Digits && !Pieces.empty() && (Text.back() == '1' || Text.back() == '7') &&
                LooksLikeUpArrow(Pieces.back())) {
                Shapes.Signs.push_back({Cursor - 1, 1, " ↑"});
            }
        }
        if (Word.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) ||
            !Word.Next(tesseract::RIL_WORD)) {
            return Shapes;
        }
    }
}

// AEdits made in AText, from the last.
void ApplyEdits(std::vector<TShapeEdit> AEdits, std::string& AText) {
    std::sort(AEdits.begin(), AEdits.end(),
              [](const TShapeEdit& A, const TShapeEdit& B) { return A.At > B.At; });
    for (const TShapeEdit& Edit : AEdits) {
        AText.replace(Edit.At, Edit.Length, Edit.With);
    }
}

// The page's lines with where they are and how sure the engine is of each. Null when the
// engine did not finish by ADeadline; cut short, as it reads, once ACancelled is set.
std::optional<TPageReading> ReadPage(tesseract::TessBaseAPI& AEngine, Pix* APage,
                                     TClock::time_point ADeadline,
                                     const std::atomic<bool>& ACancelled) {
    const auto Left =
        std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - TClock::now()).count();
    if (Left <= 0) {
        return std::nullopt;
    }
    tesseract::ETEXT_DESC Monitor;
    Monitor.set_deadline_msecs(static_cast<int32_t>(Left));
    Monitor.cancel = [](void* ACancelled, int) {
        return static_cast<const std::atomic<bool>*>(ACancelled)->load();
    };
    Monitor.cancel_this = const_cast<std::atomic<bool>*>(&ACancelled);
    TPageReading Reading;
    AEngine.SetImage(APage);
    const bool Recognised = AEngine.Recognize(&Monitor) == 0;
    if (Monitor.deadline_exceeded()) {
        AEngine.Clear();
        return std::nullopt;
    }
    if (!Recognised) {
        AEngine.Clear();
        return Reading; // nothing the engine could read
    }
    Reading.Confidence = static_cast<float>(AEngine.MeanTextConf());
    const TPixOwner Binary(AEngine.GetThresholdedImage());
    const std::unique_ptr<tesseract::ResultIterator> Line(AEngine.GetIterator());
    if (Line) {
        do {
            if (Line->Empty(tesseract::RIL_TEXTLINE)) {
                continue;
            }
            const std::unique_ptr<char[]> Text(Line->GetUTF8Text(tesseract::RIL_TEXTLINE));
            TLineReading L;
            L.Text = Text ? Text.get() : "";
            while (!L.Text.empty() && (L.Text.back() == '\n' || L.Text.back() == ' ')) {
                L.Text.pop_back();
            }
            if (Binary && pixGetDepth(Binary.get()) == 1) {
                const TLineShapes Shapes = ReadShapes(*Line, Binary.get(), L.Text);
                L.ZerosUnclear = Shapes.Unclear;
                L.MarkedZeroSeen = Shapes.MarkedZeroSeen;
                if (!Shapes.Zeros.empty()) {
                    std::vector<TShapeEdit> Edits = Shapes.Signs;
                    Edits.insert(Edits.end(), Shapes.Zeros.begin(), Shapes.Zeros.end());
                    L.WithZeros = L.Text;
                    ApplyEdits(std::move(Edits), L.WithZeros);
                }
                ApplyEdits(Shapes.Signs, L.Text);
            }
            L.Confidence = Line->Confidence(tesseract::RIL_TEXTLINE);
            Line->BoundingBox(tesseract::RIL_TEXTLINE, &L.Left, &L.Top, &L.Right, &L.Bottom);
            Reading.Lines.push_back(std::move(L));
        } while (Line->Next(tesseract::RIL_TEXTLINE));
    }
    AEngine.Clear();
    return Reading;
}

} // namespace

void TRecognizer::TReaderDeleter::operator()(tesseract::TessBaseAPI* AApi) const {
    AApi->End();
    delete AApi;
}

TRecognizer::TRecognizer(size_t AMaxEngines, TRecognitionSettings ASettings)
    : FMaxEngines(AMaxEngines), FSettings(std::move(ASettings)) {
    setMsgSeverity(L_SEVERITY_NONE);
}

TRecognizer::~TRecognizer() {
    WaitForPreload();
}

void TRecognizer::Preload() {
    if (FPreloading.joinable()) {
        return;
    }
    FPreloading = std::thread([this] {
        for (;;) {
            {
                std::lock_guard Guard(FLock);
                if (FCreated >= FMaxEngines) {
                    return;
                }
                ++FCreated;
            }
            TEngine Engine = Load();
            std::lock_guard Guard(FLock);
            if (Engine.empty()) {
                --FCreated;
                FReleased.notify_one();
                return;
            }
            FIdle.push_back(std::move(Engine));
            FReleased.notify_one();
        }
    });
}

void TRecognizer::WaitForPreload() {
    if (FPreloading.joinable()) {
        FPreloading.join();
    }
}

TRecognizer::TEngine TRecognizer::Load() const {
    TEngine Engine;
    for (const std::string& Languages : FSettings.Languages) {
        TReader Reader(new tesseract::TessBaseAPI());
        Reader->SetVariable("debug_file", "/dev/null");
        if (Reader->Init(nullptr, Languages.c_str()) != 0) {
            return {};
        }
        Engine.push_back(std::move(Reader));
    }
    return Engine;
}

TRecognizer::TEngine TRecognizer::Acquire() {
    std::unique_lock Guard(FLock);
    FReleased.wait(Guard, [&] { return !FIdle.empty() || FCreated < FMaxEngines; });
    if (!FIdle.empty()) {
        TEngine Engine = std::move(FIdle.back());
        FIdle.pop_back();
        return Engine;
    }
    ++FCreated;
    Guard.unlock();
    // Loading the language data takes a moment; other requests carry on meanwhile.
    TEngine Engine = Load();
    if (Engine.empty()) {
        Guard.lock();
        --FCreated;
        FReleased.notify_one();
    }
    return Engine;
}

TRecognizer::TEngine TRecognizer::TryAcquireIdle() {
    std::lock_guard Guard(FLock);
    if (FIdle.empty()) {
        return {};
    }
    TEngine Engine = std::move(FIdle.back());
    FIdle.pop_back();
    return Engine;
}

void TRecognizer::Release(TEngine AEngine) {
    std::lock_guard Guard(FLock);
    FIdle.push_back(std::move(AEngine));
    FReleased.notify_one();
}

TRecognizer::TStatus TRecognizer::Recognize(std::string_view AImage, std::string& AText,
                                            TDoubtfulNumbers* ADoubts) {
    AText.clear();
    if (ADoubts != nullptr) {
        ADoubts->clear();
    }
    if (AImage.empty()) {
        return TStatus::Empty;
    }
    const auto* Data = reinterpret_cast<const l_uint8*>(AImage.data());
    l_int32 Format = 0, Width = 0, Height = 0, Bps = 0, Spp = 0, IsCmap = 0;
    if (pixReadHeaderMem(Data, AImage.size(), &Format, &Width, &Height, &Bps, &Spp, &IsCmap) != 0 ||
        Width <= 0 || Height <= 0) {
        return TStatus::Undecodable;
    }
    if (static_cast<long long>(Width) * Height > kMaxPixels) {
        return TStatus::TooLarge;
    }
    // Decoding and preparing take memory and time in proportion to the picture, so they wait
    // for an engine like the reading does: at most as many pictures at once as engines.
    TEngine Engine = Acquire();
    if (Engine.empty()) {
        return TStatus::Unavailable;
    }
    TStatus Status = TStatus::TooLarge;
    try {
        Status = ReadWith(Engine, Data, AImage.size(), AText, ADoubts);
    } catch (const std::bad_alloc&) {
        AText.clear();
    }
    Release(std::move(Engine));
    return Status;
}

std::vector<TPixPtr> TRecognizer::PrepareCopies(const unsigned char* AData, size_t ASize,
                                                int AQuarterTurns) const {
    std::vector<TPixPtr> Pages;
    TPixPtr Image(pixReadMem(AData, ASize));
    if (Image && AQuarterTurns != 0) {
        Image.reset(pixRotateOrth(Image.get(), AQuarterTurns));
    }
    if (!Image) {
        return Pages;
    }
    if (FSettings.Prepare) {
        Pages = PreparePage(Image.get(), FSettings.Preparation);
    }
    if (Pages.empty()) {
        Pages.push_back(std::move(Image));
    }
    return Pages;
}

TRecognizer::TStatus TRecognizer::ReadCopies(TEngine& AEngine, const std::vector<TPixPtr>& APages,
                                             TClock::time_point ADeadline,
                                             std::vector<TPageReading>& AReadings,
                                             const TFirstReadingCheck& AStopAfterFirst,
                                             size_t AReaders) {
    // Every copy is read by every reader, one reading at a time by this engine and by another
    // that is idle, if any, each taking the next as it finishes one. A reader other than the
    // first reads a picture of its own: Tesseract and Leptonica change a picture's reference
    // count and, for some pictures, its pixels when they read it, so that no picture may be in
    // two threads.
    const size_t Readers = std::min(AEngine.size(), AReaders);
    AReadings.assign(APages.size() * Readers, {});
    if (AReadings.empty()) {
        return TStatus::Ok;
    }
    std::vector<std::vector<TPixPtr>> Own(APages.size());
    for (size_t Page = 0; Page < APages.size(); ++Page) {
        for (size_t r = 1; r < Readers; ++r) {
            Own[Page].emplace_back(pixCopy(nullptr, APages[Page].get()));
            if (!Own[Page].back()) {
                return TStatus::TooLarge; // made once already: what fails is memory
            }
        }
    }
    // The first reading first, by this thread: it tells a page that does not lie upright. Then
    // the later readers, which read slower, so that both threads end about together.
    std::vector<std::pair<size_t, size_t>> Order{{0, 0}}; // page and reader
    for (size_t r = Readers; r-- > 0;) {
        for (size_t Page = 0; Page < APages.size(); ++Page) {
            if (Page != 0 || r != 0) {
                Order.emplace_back(Page, r);
            }
        }
    }
    std::atomic<size_t> Next{1};
    std::atomic<bool> Stop{false};
    std::atomic<bool> TimedOut{false};
    std::atomic<bool> OutOfMemory{false};
    const auto Read = [&](TEngine& AWith, bool AFirstToo) {
        if (FSettings.SingleCore) {
            KeepRecognitionOnThisThread();
        }
        try {
            for (size_t Unit = AFirstToo ? 0 : Next++; Unit < Order.size() && !Stop;
                 Unit = Next++) {
                const auto [Page, r] = Order[Unit];
                Pix* const Picture = r == 0 ? APages[Page].get() : Own[Page][r - 1].get();
                auto Reading = ReadPage(*AWith[r], Picture, ADeadline, Stop);
                if (Stop) {
                    break; // cut short, and not wanted
                }
                if (!Reading) {
                    TimedOut = Stop = true;
                    break;
                }
                Reading->Copy = static_cast<int>(Page);
                TPageReading& Slot = AReadings[Page * Readers + r];
                Slot = std::move(*Reading);
                if (Unit == 0 && AStopAfterFirst && AStopAfterFirst(Slot)) {
                    Stop = true;
                }
            }
        } catch (const std::bad_alloc&) {
            OutOfMemory = Stop = true; // the other thread stops too
        }
    };
    TEngine Helper = Order.size() > 1 ? TryAcquireIdle() : TEngine();
    {
        std::jthread HelperThread;
        if (!Helper.empty()) {
            try {
                HelperThread = std::jthread(Read, std::ref(Helper), false);
            } catch (const std::system_error&) {
                // No thread to be had: this one reads everything.
            }
        }
        Read(AEngine, true);
    }
    if (!Helper.empty()) {
        Release(std::move(Helper));
    }
    if (OutOfMemory) {
        return TStatus::TooLarge;
    }
    // A page read in part would pass for the whole page.
    if (TimedOut) {
        return TStatus::TimedOut;
    }
    return TStatus::Ok;
}

TPixPtr TRecognizer::MiddleQuarterOf(Pix* ACopy) {
    const l_int32 Width = pixGetWidth(ACopy), Height = pixGetHeight(ACopy);
    TBoxPtr Middle(boxCreate(Width / 4, Height / 4, Width / 2, Height / 2));
    TPixPtr Quarter(Middle ? pixClipRectangle(ACopy, Middle.get(), nullptr) : nullptr);
    if (!Quarter) {
        Quarter.reset(pixClone(ACopy));
    }
    return Quarter;
}

std::optional<std::vector<float>> TRecognizer::ProbeConfidences(TEngine& AEngine, Pix* AMiddle,
                                                                const std::vector<int>& ATurns,
                                                                TClock::time_point ADeadline) {
    std::vector<TPixPtr> Probes;
    for (const int Turn : ATurns) {
        Probes.emplace_back(Turn == 0 ? pixClone(AMiddle) : pixRotateOrth(AMiddle, Turn));
        if (!Probes.back()) {
            throw std::bad_alloc(); // the probe was made: what fails is memory
        }
    }
    std::vector<TPageReading> Readings;
    const TStatus Status = ReadCopies(AEngine, Probes, ADeadline, Readings, {}, 1);
    if (Status == TStatus::TooLarge) {
        throw std::bad_alloc();
    }
    if (Status != TStatus::Ok) {
        return std::nullopt;
    }
    std::vector<float> Confidences;
    for (const TPageReading& Reading : Readings) {
        Confidences.push_back(Reading.Confidence);
    }
    return Confidences;
}

std::optional<int> TRecognizer::UprightTurn(TEngine& AEngine, Pix* AMiddle,
                                            TLineDirection ADirection, float AAsItLies,
                                            TClock::time_point ADeadline) {
    // A turn must read surer than the page as it lies, whole and in its middle, by a margin. Lines
    // running across leave upside down alone to try, and the middle as it lies needs no reading
    // where upside down reads no surer than the whole page: an upright page that reads unsure
    // mostly does not.
    if (ADirection == TLineDirection::Across) {
        const auto UpsideDown = ProbeConfidences(AEngine, AMiddle, {2}, ADeadline);
        if (!UpsideDown) {
            return std::nullopt;
        }
        if ((*UpsideDown)[0] <= AAsItLies + kUpsideDownMargin) {
            return 0;
        }
        const auto AsItLies = ProbeConfidences(AEngine, AMiddle, {0}, ADeadline);
        if (!AsItLies) {
            return std::nullopt;
        }
        return (*UpsideDown)[0] > (*AsItLies)[0] + kUpsideDownMargin ? 2 : 0;
    }
    // Which way the lines run is unclear: all four turns, and a wider margin.
    const auto Turned = ProbeConfidences(AEngine, AMiddle, {0, 1, 2, 3}, ADeadline);
    if (!Turned) {
        return std::nullopt;
    }
    int Best = 0;
    float BestConfidence = std::max(AAsItLies, (*Turned)[0]) + kTurnMargin;
    for (int Turn = 1; Turn < 4; ++Turn) {
        if ((*Turned)[static_cast<size_t>(Turn)] > BestConfidence) {
            Best = Turn;
            BestConfidence = (*Turned)[static_cast<size_t>(Turn)];
        }
    }
    return Best;
}

TRecognizer::TStatus TRecognizer::ReadDoubtfulLines(TEngine& AEngine,
                                                    const std::vector<TPixPtr>& ACopies,
                                                    const TMergedReading& AMerged,
                                                    TClock::time_point ADeadline,
                                                    std::vector<TPageReading>& AReadings) {
    // Each doubtful line cut out with a margin of half its height all round, as a line stands
    // on a page, and enlarged. It is cut from the first copy, which reads more characters; a
    // line that only the first copy's readings found is cut from the second, since more of the
    // first copy's ink would not make its digits any surer.
    std::vector<TPixPtr> Cuts;
    std::vector<TLineBox> Places; // where each cut was taken from
    std::vector<int> CutFrom;     // and from which copy
    for (size_t Line = 0; Line < AMerged.Boxes.size(); ++Line) {
        if (AMerged.DoubtfulNumbers[Line].empty()) {
            continue;
        }
        const bool FoundInFirstOnly =
            Line < AMerged.FoundOnlyIn.size() && AMerged.FoundOnlyIn[Line] == 0;
        const int Copy = FoundInFirstOnly && ACopies.size() > 1 ? 1 : 0;
        Pix* const Source = ACopies[static_cast<size_t>(Copy)].get();
        const int CopyWidth = static_cast<int>(pixGetWidth(Source));
        const int CopyHeight = static_cast<int>(pixGetHeight(Source));
        const TLineBox& Box = AMerged.Boxes[Line];
        const int Margin = std::max(2, (Box.Bottom - Box.Top) / 2);
        const TLineBox Place{std::max(0, Box.Left - Margin), std::max(0, Box.Top - Margin),
                             std::min(CopyWidth, Box.Right + Margin),
                             std::min(CopyHeight, Box.Bottom + Margin)};
        if (Place.Right <= Place.Left || Place.Bottom <= Place.Top) {
            continue;
        }
        const TBoxPtr Clip(
            boxCreate(Place.Left, Place.Top, Place.Right - Place.Left, Place.Bottom - Place.Top));
        const TPixPtr Cut(Clip ? pixClipRectangle(Source, Clip.get(), nullptr) : nullptr);
        TPixPtr Larger(Cut ? pixScale(Cut.get(), kRereadScale, kRereadScale) : nullptr);
        if (!Larger) {
            return TStatus::TooLarge; // decoded and prepared already: what fails is memory
        }
        Cuts.push_back(std::move(Larger));
        Places.push_back(Place);
        CutFrom.push_back(Copy);
    }
    std::vector<TPageReading> Readings;
    if (const TStatus Status = ReadCopies(AEngine, Cuts, ADeadline, Readings);
        Status != TStatus::Ok) {
        return Status;
    }
    // One page of lines per reader and copy cut from, at confidence 0, so that the surest whole
    // page stays the one the others are matched to.
    const size_t Readers = AEngine.size();
    const auto Back = [](int AAt) {
        return static_cast<int>(static_cast<float>(AAt) / kRereadScale);
    };
    for (const int Copy : std::set<int>(CutFrom.begin(), CutFrom.end())) {
        for (size_t Reader = 0; Reader < Readers; ++Reader) {
            TPageReading Page;
            Page.Copy = Copy;
            for (size_t c = 0; c < Cuts.size(); ++c) {
                if (CutFrom[c] != Copy) {
                    continue;
                }
                const TLineBox& Place = Places[c];
                for (TLineReading& L : Readings[c * Readers + Reader].Lines) {
                    // The shapes of digits are told at the page's own scale only: such a line
                    // never tells the page that its zeros are read as 6 or 9, and on such a
                    // page it does not vote.
                    L.WithZeros.clear();
                    L.MarkedZeroSeen = false;
                    L.ZerosUnclear = false;
                    L.ReadAlone = true;
                    L.Left = Place.Left + Back(L.Left);
                    L.Right = Place.Left + Back(L.Right);
                    L.Top = Place.Top + Back(L.Top);
                    L.Bottom = Place.Top + Back(L.Bottom);
                    Page.Lines.push_back(std::move(L));
                }
            }
            AReadings.push_back(std::move(Page));
        }
    }
    return TStatus::Ok;
}

TRecognizer::TStatus TRecognizer::ReadWith(TEngine& AEngine, const unsigned char* AData,
                                           size_t ASize, std::string& AText,
                                           TDoubtfulNumbers* ADoubts) {
    const TClock::time_point Deadline =
        TClock::now() + std::chrono::milliseconds(FSettings.DeadlineMs);
    std::vector<TPixPtr> Pages = PrepareCopies(AData, ASize, 0);
    if (Pages.empty()) {
        return TStatus::Undecodable;
    }
    // A page lying on its side or upside down reads as noise, with little confidence, and takes
    // the engine up to three times as long as upright. Where the ink of the first copy's middle
    // shows lines running down, the first reader reads that middle as it lies and turned either
    // way before any reading: the page is turned where a side reads surer than it lies. An
    // upright page whose ink misled reads far surer as it lies; a noisy photo on its side reads
    // about as sure as it lies and turned right, and is read as it lies at first.
    // Where the first reading is too unsure for a page lying upright, the first reader tries the
    // middle turned, while the other engine reads on as if the page lay upright; on its side, the
    // page is turned the surer way however little, otherwise where a turn reads far surer. The
    // turned picture is prepared again and read.
    std::optional<int> Turn = 0;
    int SurerSide = 0;
    const TPixPtr Middle = FSettings.Prepare ? MiddleQuarterOf(Pages.front().get()) : nullptr;
    const TLineDirection Direction =
        Middle ? LineDirectionOf(Middle.get(), FSettings.Preparation.TextHeight)
               : TLineDirection::Unclear;
    if (Direction == TLineDirection::Down) {
        const auto Read = ProbeConfidences(AEngine, Middle.get(), {0, 1, 3}, Deadline);
        if (!Read) {
            return TStatus::TimedOut;
        }
        const float AsItLies = (*Read)[0], Right = (*Read)[1], Left = (*Read)[2];
        SurerSide = Right > Left ? 1 : Left > Right ? 3 : 0;
        if (std::max(Right, Left) > AsItLies) {
            Turn = SurerSide;
        }
    }
    std::vector<TPageReading> Readings;
    if (Turn == 0) {
        const auto StopIfTurned = [&](const TPageReading& AFirst) {
            if (!Middle || AFirst.Confidence >= kDoubtfulConfidence) {
                return false;
            }
            Turn = Direction == TLineDirection::Down
                       ? SurerSide
                       : UprightTurn(AEngine, Middle.get(), Direction, AFirst.Confidence, Deadline);
            return Turn != 0;
        };
        if (const TStatus Status = ReadCopies(AEngine, Pages, Deadline, Readings, StopIfTurned);
            Status != TStatus::Ok) {
            return Status;
        }
    }
    if (!Turn) {
        return TStatus::TimedOut;
    }
    if (*Turn != 0) {
        Pages.clear();
        // Decoded once already: what fails now is memory.
        Pages = PrepareCopies(AData, ASize, *Turn);
        if (Pages.empty()) {
            return TStatus::TooLarge;
        }
        if (const TStatus Status = ReadCopies(AEngine, Pages, Deadline, Readings);
            Status != TStatus::Ok) {
            return Status;
        }
    }
    TMergedReading Merged = MergeReadingsWithDoubts(Readings);
    const bool Disputed = std::any_of(Merged.DoubtfulNumbers.begin(), Merged.DoubtfulNumbers.end(),
                                      [](const auto& ALine) { return !ALine.empty(); });
    // A photo's blur leaves the readings split on some numbers. Those lines are read once more
    // on their own, and their vote is taken again with those readings too; not on a page whose
    // zeros are read as 6 or 9, where such readings have no say.
    if (Disputed && !Merged.ZerosReadAsOtherDigits && FSettings.ReadDoubtfulLinesAgain &&
        FSettings.Prepare) {
        // Past the deadline or out of memory, the first vote stands: it is complete.
        if (ReadDoubtfulLines(AEngine, Pages, Merged, Deadline, Readings) == TStatus::Ok) {
            TakeSecondVote(Merged, MergeReadingsWithDoubts(Readings));
        }
    }
    AText = TidyReading(Merged.Text());
    if (ADoubts != nullptr) {
        for (std::vector<TDoubtfulNumber>& Line : Merged.DoubtfulNumbers) {
            for (TDoubtfulNumber& Number : Line) {
                Number.Text = TidyReading(Number.Text);
            }
        }
        *ADoubts = std::move(Merged.DoubtfulNumbers);
    }
    return TStatus::Ok;
}
