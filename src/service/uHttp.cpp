/*
 * Carries out HTTP requests through libcurl and returns status, headers and body, or throws
 * TTransportError. Send and SendForm prepare a handle, its headers and the data; Perform sets the
 * common options and runs the transfer. Meanwhile libcurl calls OnHeader, OnBody and OnProgress,
 * which share one TTransfer: they note why they stop a transfer, and Perform turns the note into
 * the error text. A gzip or deflate body is then unpacked by InflateBody. The size cap and the
 * answer's pace are held for the whole process, not per client.
 */
#include "service/uHttp.h"

#include "common/uErrors.h"
#include "common/uTextRules.h"
#include "service/uCurlLibrary.h"

#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <memory>
#include <zlib.h>

namespace {

// Atomic, since one thread may set these while transfers read them on others. Perform takes the
// cap once at its start; OnProgress reads the pace anew at each call.
std::atomic<qint64> GMaxBodyBytes{THttpClient::DefaultMaxBodyBytes};
std::atomic<int> GAnswerGraceMs{THttpClient::DefaultAnswerGraceMs};
std::atomic<qint64> GMinAnswerBytesPerSecond{THttpClient::DefaultMinAnswerBytesPerSecond};

// libcurl, loaded by the first call to the service.
const TCurlLibrary& Curl() {
    QString error;
    const TCurlLibrary* library = CurlLibrary(&error);
    if (!library)
        throw TTransportError(error);
    return *library;
}

struct TCurlDeleter {
    // Only given what libcurl made, so libcurl is loaded.
    void operator()(CURL* c) const { CurlLibrary()->easy_cleanup(c); }
    void operator()(curl_slist* l) const { CurlLibrary()->slist_free_all(l); }
    void operator()(curl_mime* m) const { CurlLibrary()->mime_free(m); }
};
// unique_ptr does not call its deleter for a null pointer, so a handle that could not be made is
// not passed to libcurl.
template <typename T> using TCurlPtr = std::unique_ptr<T, TCurlDeleter>;

// The state of one Perform call. libcurl runs the callbacks on the thread that called
// easy_perform, so the fields need no lock; the two cancel flags are atomics because other threads
// set them.
struct TTransfer {
    THttpResponse Response;
    qint64 MaxBytes = 0;
    bool TooLarge = false;
    // Idle tracking for the response time-out.
    QElapsedTimer SinceActivity;
    // -1 matches no real count, so the first progress call is taken as activity and restarts the
    // idle clock.
    curl_off_t LastDown = -1, LastUp = -1;
    qint64 TimeoutMs = 0;
    bool TimedOut = false;
    // The whole call's limit: a base, plus time for every byte moved at the slowest rate
    // a working link gives, so that a body trickling in cannot hold the call for ever.
    QElapsedTimer SinceStart;
    qint64 DeadlineMs = 0;
    bool PastDeadline = false;
    const std::atomic<bool>* Cancel = nullptr;
    const std::atomic<bool>* CancelBeforeAnswer = nullptr;
    bool AnswerStarted = false;
    bool Cancelled = false;
    // The answer's own pace, from its first header line.
    QElapsedTimer SinceAnswer;
    // Negative until OnProgress has noted how much had come in when the answer began.
    curl_off_t DownAtAnswer = -1;
    bool AnswerTooSlow = false;
};

// Appends to a buffer that the caller keeps within ACap: grown by hand, since Qt's own
// doubling past the cap would hold up to twice the cap at once.
void AppendWithin(QByteArray& ABuffer, const char* AData, qint64 ASize, qint64 ACap) {
    const qint64 needed = ABuffer.size() + ASize;
    // Doubles the room but stops at the cap: with 100 bytes of room, all used, a cap of 150 and 20
    // more to add, it reserves min(150, max(200, 120)) = 150. Callers check the cap first, so the
    // room is enough.
    if (needed > ABuffer.capacity())
        ABuffer.reserve(
            qsizetype(std::min(ACap, std::max<qint64>(2 * ABuffer.capacity(), needed))));
    ABuffer.append(AData, qsizetype(ASize));
}

size_t OnBody(char* AData, size_t ASize, size_t ACount, void* AUser) {
    auto* t = static_cast<TTransfer*>(AUser);
    const size_t n = ASize * ACount;
    // Tested before appending, so the body stays within the cap; a body of exactly MaxBytes still
    // passes. These are the bytes as sent, since libcurl is not asked to decode; InflateBody
    // applies the cap again to the unpacked size.
    if (t->Response.Body.size() + qint64(n) > t->MaxBytes) {
        t->TooLarge = true;
        return 0; // aborts the transfer
    }
    AppendWithin(t->Response.Body, AData, qint64(n), t->MaxBytes);
    return n;
}

size_t OnHeader(char* AData, size_t ASize, size_t ACount, void* AUser) {
    auto* t = static_cast<TTransfer*>(AUser);
    const size_t n = ASize * ACount;
    // libcurl does not end the line with a NUL, so the length must be given.
    const QByteArray line(AData, qsizetype(n));
    // Started once, at the first header line, even if that belongs to an interim response. From
    // here on CancelBeforeAnswer no longer stops the transfer.
    if (!t->AnswerStarted)
        t->SinceAnswer.start();
    t->AnswerStarted = true;
    if (line.startsWith("HTTP/")) {
        // A new response (after a redirect or an interim 1xx): forget earlier headers.
        t->Response.Headers.clear();
        return n;
    }
    const qsizetype colon = line.indexOf(':');
    // Skips the blank line that ends the headers and a line without a name. The split is at the
    // first colon, so later ones stay in the value.
    if (colon > 0) {
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Photos are megabytes: size the body once instead of growing it in steps.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            // The announced length is just a hint for the room: one that is malformed or above the
            // cap reserves nothing, and OnBody judges by what really arrives.
            const qint64 length = value.toLongLong(&ok);
            if (ok && length > 0 && length <= t->MaxBytes)
                t->Response.Body.reserve(qsizetype(length));
        }
        t->Response.Headers.append({name, value});
    }
    return n;
}

// Called by libcurl during the whole transfer, also while nothing moves, which is how a silent
// connection is noticed. A return other than 0 aborts. Cancelling is tested first, then the
// overall deadline, the answer's pace and last the idle time, so the first that applies names the
// reason.
int OnProgress(void* AUser, curl_off_t, curl_off_t ADown, curl_off_t, curl_off_t AUp) {
    auto* t = static_cast<TTransfer*>(AUser);
    if ((t->Cancel != nullptr && t->Cancel->load()) ||
        (t->CancelBeforeAnswer != nullptr && t->CancelBeforeAnswer->load() && !t->AnswerStarted)) {
        t->Cancelled = true;
        return 1;
    }
    if (t->DeadlineMs > 0) {
        // Bytes in both directions buy time: with a base of 60,000 ms, moving ten times
        // MinBytesPerSecond allows 60,000 + 10,000 = 70,000 ms. A DeadlineMs of 0 means no
        // deadline.
        const qint64 allowedMs =
            t->DeadlineMs + (qint64(ADown) + qint64(AUp)) * 1000 / THttpClient::MinBytesPerSecond;
        if (t->SinceStart.elapsed() > allowedMs) {
            t->PastDeadline = true;
            return 1;
        }
    }
    if (t->AnswerStarted) {
        // Noted at the first progress call after the answer began, so what came earlier does not
        // count towards its pace.
        if (t->DownAtAnswer < 0)
            t->DownAtAnswer = ADown;
        // The grace alone applies while no further bytes arrive, and each byte then adds its
        // share. The lower bound of 1 keeps a rate of 0 from dividing by zero.
        const qint64 allowedMs = GAnswerGraceMs + qint64(ADown - t->DownAtAnswer) * 1000 /
                                                      std::max<qint64>(1, GMinAnswerBytesPerSecond);
        if (t->SinceAnswer.elapsed() > allowedMs) {
            t->AnswerTooSlow = true;
            return 1;
        }
    }
    // Movement either way counts, so a long upload is not taken for silence. While the service
    // prepares its answer nothing moves, so this limit also bounds that wait; Poll therefore makes
    // it longer than the wait it asks for.
    if (ADown != t->LastDown || AUp != t->LastUp) {
        t->LastDown = ADown;
        t->LastUp = AUp;
        t->SinceActivity.restart();
        return 0;
    }
    if (t->SinceActivity.elapsed() > t->TimeoutMs) {
        t->TimedOut = true;
        return 1;
    }
    return 0;
}

// What the user reads first: a short Japanese description, then the technical detail.
QString Described(const QString& ADescription, const QString& ADetail) {
    return ADescription + QStringLiteral("（") + ADetail + QStringLiteral("）");
}

// Gives the short wording alone; Perform adds libcurl's own detail, so codes that share a text can
// still be told apart.
QString DescriptionOf(CURLcode ACode) {
    switch (ACode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("サーバー名が見つかりません");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("接続できません");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("時間切れ");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return QStringLiteral("証明書を確認できません");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("暗号化した接続を確立できません");
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return QStringLiteral("通信が途中で切れました");
    case CURLE_SEND_ERROR:
        return QStringLiteral("送信できません");
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("サーバーURLが正しくありません");
    default:
        return QStringLiteral("通信エラー");
    }
}

TCurlPtr<CURL> NewEasyHandle() {
    TCurlPtr<CURL> curl(Curl().easy_init());
    if (!curl)
        throw TTransportError(QStringLiteral("libcurl could not be initialised"));
    return curl;
}

THttpResponse Perform(CURL* ACurl, const QString& AUrl, qint64 ATimeoutMs, qint64 ADeadlineMs,
                      const std::atomic<bool>* ACancel,
                      const std::atomic<bool>* ACancelBeforeAnswer) {
    // The handle is given pointers to this and to errorBuffer, both gone after the return. It must
    // not be run again as it stands; Send and SendForm drop it right after this call.
    TTransfer transfer;
    transfer.TimeoutMs = ATimeoutMs;
    transfer.DeadlineMs = ADeadlineMs;
    transfer.Cancel = ACancel;
    transfer.CancelBeforeAnswer = ACancelBeforeAnswer;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Curl().easy_setopt(ACurl, CURLOPT_ERRORBUFFER, errorBuffer);
    const QByteArray url = AUrl.toUtf8();
    Curl().easy_setopt(ACurl, CURLOPT_URL, url.constData());
    // Without this libcurl may use a signal to time out name lookups, which does not go with calls
    // on several threads.
    Curl().easy_setopt(ACurl, CURLOPT_NOSIGNAL, 1L);
    // Never another protocol, even through a redirect; a libcurl too old to be told so is
    // not used.
    if (Curl().easy_setopt(ACurl, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK)
        throw TTransportError(QStringLiteral("libcurl が古すぎます（7.85 以降が必要です）"));
    Curl().easy_setopt(ACurl, CURLOPT_CONNECTTIMEOUT_MS, long(THttpClient::ConnectTimeoutMs));
    // The first option checks the certificate's chain, the second, with 2, that it was issued for
    // the host being called. Each needs the other to prove who answers.
    Curl().easy_setopt(ACurl, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl().easy_setopt(ACurl, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl does not read these itself; programs built on OpenSSL are told this way
    // which authorities to trust.
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    const QByteArray caDir = qgetenv("SSL_CERT_DIR");
    if (!caFile.isEmpty())
        Curl().easy_setopt(ACurl, CURLOPT_CAINFO, caFile.constData());
    if (!caDir.isEmpty())
        Curl().easy_setopt(ACurl, CURLOPT_CAPATH, caDir.constData());
#ifdef Q_OS_WIN
    // The authorities the clinic added to Windows' own store, as a browser trusts them.
    Curl().easy_setopt(ACurl, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
#endif
    Curl().easy_setopt(ACurl, CURLOPT_WRITEFUNCTION, OnBody);
    Curl().easy_setopt(ACurl, CURLOPT_WRITEDATA, &transfer);
    Curl().easy_setopt(ACurl, CURLOPT_HEADERFUNCTION, OnHeader);
    Curl().easy_setopt(ACurl, CURLOPT_HEADERDATA, &transfer);
    Curl().easy_setopt(ACurl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    Curl().easy_setopt(ACurl, CURLOPT_XFERINFODATA, &transfer);
    // libcurl leaves the progress function out unless this is 0; cancelling, the deadline, the
    // pace and the idle limit all depend on it.
    Curl().easy_setopt(ACurl, CURLOPT_NOPROGRESS, 0L);
    Curl().easy_setopt(ACurl, CURLOPT_BUFFERSIZE, 256L * 1024);

    // A copy for this transfer: a cap changed meanwhile does not affect OnBody halfway through.
    transfer.MaxBytes = THttpClient::MaxBodyBytes();
    transfer.SinceActivity.start();
    transfer.SinceStart.start();
    const CURLcode rc = Curl().easy_perform(ACurl);
    // The notes are tested before rc, because a stop by a callback gives just a general abort or
    // write error, which would hide the reason.
    if (transfer.TooLarge)
        throw TTransportError(
            Described(QStringLiteral("応答が大きすぎます"),
                      QStringLiteral("Response body exceeds %1 bytes").arg(transfer.MaxBytes)));
    if (transfer.Cancelled)
        throw TTransportError(
            Described(QStringLiteral("中止しました"), QStringLiteral("Request cancelled")));
    if (transfer.PastDeadline)
        throw TTransportError(
            Described(QStringLiteral("時間切れ"),
                      QStringLiteral("Operation too slow: not finished within %1 ms")
                          .arg(transfer.SinceStart.elapsed())));
    if (transfer.AnswerTooSlow)
        throw TTransportError(Described(QStringLiteral("時間切れ"),
                                        QStringLiteral("Answer too slow: %1 bytes in %2 ms")
                                            .arg(qint64(transfer.LastDown))
                                            .arg(transfer.SinceAnswer.elapsed())));
    if (transfer.TimedOut)
        throw TTransportError(
            Described(QStringLiteral("時間切れ"),
                      QStringLiteral("Operation timed out: no response within %1 ms")
                          .arg(transfer.TimeoutMs)));
    if (rc != CURLE_OK) {
        // libcurl does not fill the buffer for every error; the general text for the code stands
        // in when it is empty.
        const QString detail = errorBuffer[0] ? QString::fromUtf8(errorBuffer)
                                              : QString::fromUtf8(Curl().easy_strerror(rc));
        throw TTransportError(Described(DescriptionOf(rc), detail.trimmed()));
    }
    // A Content-Length that promised more than came must not leave the spare room in a
    // body that the window keeps for the rest of the session.
    if (transfer.Response.Body.capacity() - transfer.Response.Body.size() > 64 * 1024)
        transfer.Response.Body.squeeze();
    // Must be a long, as getinfo writes one through the pointer. An error status such as 404 is
    // not a failure here: it is returned with its body for the caller to judge.
    long status = 0;
    Curl().easy_getinfo(ACurl, CURLINFO_RESPONSE_CODE, &status);
    transfer.Response.Status = int(status);
    const QByteArray encoding =
        TextRules::AsciiLower(QString::fromLatin1(transfer.Response.Header("Content-Encoding")))
            .trimmed()
            .toLatin1();
    // Any other encoding, or none, leaves the body as it came. The headers stay unchanged, so
    // Content-Encoding is still listed after unpacking.
    if (encoding == "gzip" || encoding == "deflate")
        transfer.Response.Body =
            InflateBody(transfer.Response.Body, encoding, THttpClient::MaxBodyBytes());
    return std::move(transfer.Response);
}

TCurlPtr<curl_slist> HeaderList(const THeaderList& AHeaders, bool AForm) {
    curl_slist* list = nullptr;
    bool hasContentType = false;
    for (const auto& [name, value] : AHeaders) {
        // slist_append copies the text, so the temporary may go at the end of the line.
        list = Curl().slist_append(list, (name + ": " + value).constData());
        hasContentType = hasContentType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    // Only the headers a call lists: no "Expect: 100-continue", and no form content type
    // that libcurl would otherwise add to a POST of raw data.
    list = Curl().slist_append(list, "Expect:");
    // For libcurl a name with a colon and no value means leaving out its own header. A form must
    // keep it, since libcurl writes the boundary between the parts there.
    if (!hasContentType && !AForm)
        list = Curl().slist_append(list, "Content-Type:");
    return TCurlPtr<curl_slist>(list);
}

} // namespace

// The first match wins, in any case of letters. A missing header and one with an empty value both
// give an empty result; HasHeader tells them apart.
QByteArray THttpResponse::Header(const QByteArray& AName) const {
    for (const auto& [name, value] : Headers) {
        if (name.compare(AName, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

bool THttpResponse::HasHeader(const QByteArray& AName) const {
    for (const auto& h : Headers) {
        if (h.first.compare(AName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

THttpClient::THttpClient(int AResponseTimeoutMs) : FResponseTimeoutMs(AResponseTimeoutMs) {}

// Reaches transfers already running as well, since OnProgress reads both values at each call.
void THttpClient::SetAnswerPace(int AGraceMs, qint64 AMinBytesPerSecond) {
    GAnswerGraceMs = AGraceMs;
    GMinAnswerBytesPerSecond = AMinBytesPerSecond;
}

void THttpClient::SetMaxBodyBytes(qint64 ABytes) {
    GMaxBodyBytes = ABytes;
}
qint64 THttpClient::MaxBodyBytes() {
    return GMaxBodyBytes;
}

THttpResponse THttpClient::Send(const QByteArray& AMethod, const QString& AUrl,
                                const THeaderList& AHeaders, const QByteArray& ABody,
                                bool AHasBody) {
    TCurlPtr<CURL> curl = NewEasyHandle();
    // libcurl keeps the pointer to this list without copying it, so the list has to live until
    // Perform returns.
    auto headers = HeaderList(AHeaders, false);
    Curl().easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    if (AMethod == "GET") {
        Curl().easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    } else {
        // The body options below make libcurl send a POST; for PUT and the like this replaces the
        // method's name and leaves the rest of the handling as it is.
        if (AMethod != "POST")
            Curl().easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, AMethod.constData());
        if (AHasBody || AMethod == "POST" || AMethod == "PUT") {
            // The size is given so that a NUL does not end the body and an empty one is sent with
            // length 0. libcurl does not copy the data: ABody must stay unchanged until Perform
            // returns.
            Curl().easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(ABody.size()));
            Curl().easy_setopt(curl.get(), CURLOPT_POSTFIELDS, ABody.constData());
        }
    }
    return Perform(curl.get(), AUrl, FResponseTimeoutMs, FDeadlineMs, FCancel, FCancelBeforeAnswer);
}

THttpResponse THttpClient::SendForm(const QString& AUrl, const THeaderList& AHeaders,
                                    const QList<TFormPart>& AParts) {
    TCurlPtr<CURL> curl = NewEasyHandle();
    // Belongs to the handle it was made for and is read during the transfer, so it is held here
    // until Perform has returned.
    TCurlPtr<curl_mime> form(Curl().mime_init(curl.get()));
    for (const TFormPart& p : AParts) {
        curl_mimepart* part = Curl().mime_addpart(form.get());
        Curl().mime_name(part, p.Name.constData());
        // Copies the bytes by their count, so the zeros within a JPEG do not cut it short.
        Curl().mime_data(part, p.Data.constData(), size_t(p.Data.size()));
        if (!p.FileName.isEmpty())
            Curl().mime_filename(part, p.FileName.constData());
        if (!p.ContentType.isEmpty())
            Curl().mime_type(part, p.ContentType.constData());
    }
    auto headers = HeaderList(AHeaders, true);
    Curl().easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    Curl().easy_setopt(curl.get(), CURLOPT_MIMEPOST, form.get());
    return Perform(curl.get(), AUrl, FResponseTimeoutMs, FDeadlineMs, FCancel, FCancelBeforeAnswer);
}

// Unpacks in pieces of up to 64 KB and checks the total after each, so a small body that swells
// enormously is stopped soon after it passes AMaxBytes. An empty body is returned as it is, having
// no stream to read.
QByteArray InflateBody(const QByteArray& ABody, const QByteArray& AEncoding, qint64 AMaxBytes) {
    if (ABody.isEmpty())
        return ABody;
    int windowBits = 16 + MAX_WBITS; // gzip wrapper
    if (AEncoding == "deflate") {
        // "deflate" comes zlib-wrapped or as a raw stream; the zlib header tells them apart.
        const auto b0 = quint8(ABody.at(0));
        const auto b1 = ABody.size() > 1 ? quint8(ABody.at(1)) : quint8(0);
        // A zlib header has 8, for deflate, in its low four bits, and its two bytes as one number
        // divide by 31: 0x78 0x9C passes, as 0x789C = 30876 = 31 * 996. zlib takes negative window
        // bits as a raw stream.
        const bool zlibWrapped = (b0 & 0x0F) == 8 && ((b0 << 8) | b1) % 31 == 0;
        windowBits = zlibWrapped ? MAX_WBITS : -MAX_WBITS;
    }
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK)
        throw TTransportError(Described(QStringLiteral("応答を展開できません"),
                                        QStringLiteral("Could not inflate the response body")));
    QByteArray out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(ABody.constData()));
    zs.avail_in = uInt(ABody.size());
    int rc = Z_OK;
    char chunk[64 * 1024];
    // Ends at the stream's own end mark, not when the input is used up; bytes after the mark are
    // ignored.
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof(chunk);
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            // z_stream has no destructor, so each way out after inflateInit2 has to release it by
            // hand.
            inflateEnd(&zs);
            throw TTransportError(Described(QStringLiteral("応答を展開できません"),
                                            QStringLiteral("Could not inflate the response body")));
        }
        const qint64 produced = qint64(sizeof(chunk) - zs.avail_out);
        // Must come before AppendWithin, which relies on the total staying within the cap.
        if (out.size() + produced > AMaxBytes) {
            inflateEnd(&zs);
            throw TTransportError(
                Described(QStringLiteral("応答が大きすぎます"),
                          QStringLiteral("Response body exceeds %1 bytes").arg(AMaxBytes)));
        }
        AppendWithin(out, chunk, produced, AMaxBytes);
        // All input is used and there was room for output, yet none came: the stream stops before
        // its end mark. If the last piece did give output, the loop goes round once more and
        // inflate itself reports that it cannot go on.
        if (rc == Z_OK && zs.avail_in == 0 && produced == 0) {
            inflateEnd(&zs);
            throw TTransportError(
                Described(QStringLiteral("応答を展開できません"),
                          QStringLiteral("Could not inflate the response body: truncated")));
        }
    }
    inflateEnd(&zs);
    return out;
}
