/*
 * Runs the service program as a child process and talks to it over HTTP with libcurl, so that a
 * test can script its answers, read back what it received and send items to it. Starting goes
 * through Launch, which waits for the line naming the address; requests given as a bare path are
 * built on that stored URL, so a start has to succeed first. Call makes one blocking exchange, and
 * Poll, Script, Requests, Reset and Token are built on it, while SendForm drives libcurl itself
 * for multipart bodies. The options kept from the last launch decide the certificate checks and
 * what a restart repeats.
 */
#include "uLocalService.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtDebug>

#include <curl/curl.h>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

#include <mutex>

namespace {

void InitCurlOnce() {
    // libcurl's global setup has to come before the easy handles are used. The flag is shared by
    // all service objects, so a second one, even on another thread, does not repeat it.
    static std::once_flag Once;
    std::call_once(Once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The first match wins when a name occurs twice. An absent header and one with an empty value both
// give an empty result; ContainsHeader tells them apart.
QByteArray FindHeader(const TLocalService::THeaders& AHeaders, const QByteArray& AName) {
    for (const auto& Header : AHeaders) {
        if (Header.first.compare(AName, Qt::CaseInsensitive) == 0) {
            return Header.second;
        }
    }
    return {};
}

bool ContainsHeader(const TLocalService::THeaders& AHeaders, const QByteArray& AName) {
    for (const auto& Header : AHeaders) {
        if (Header.first.compare(AName, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// libcurl may deliver one body in several pieces, so each is appended. The data has no terminating
// zero, and the length is ASize * ACount. Returning any other number would make libcurl abort the
// transfer.
size_t OnBody(char* AData, size_t ASize, size_t ACount, void* AUser) {
    static_cast<QByteArray*>(AUser)->append(AData, static_cast<qsizetype>(ASize * ACount));
    return ASize * ACount;
}

// Called once per header line, status line and closing blank line included. "Content-Type:
// text/plain\r\n" is stored as the pair "Content-Type", "text/plain"; the blank line has no colon
// and is dropped.
size_t OnHeader(char* AData, size_t ASize, size_t ACount, void* AUser) {
    auto* Headers = static_cast<TLocalService::THeaders*>(AUser);
    const QByteArray Line = QByteArray(AData, static_cast<qsizetype>(ASize * ACount)).trimmed();
    if (Line.startsWith("HTTP/")) {
        Headers->clear(); // a new response (after "100 Continue" or a redirect)
    } else if (const qsizetype Colon = Line.indexOf(':'); Colon > 0) {
        Headers->append({Line.left(Colon).trimmed(), Line.mid(Colon + 1).trimmed()});
    }
    // The length as received, not that of the trimmed line: a smaller count would end the transfer
    // with an error.
    return ASize * ACount;
}

// Deleters that let std::unique_ptr own libcurl's C objects, so that early returns free them too.
struct TCurlCleanup {
    void operator()(CURL* ACurl) const { curl_easy_cleanup(ACurl); }
};
struct TSlistCleanup {
    void operator()(curl_slist* AList) const { curl_slist_free_all(AList); }
};
struct TMimeCleanup {
    void operator()(curl_mime* AMime) const { curl_mime_free(AMime); }
};

} // namespace

QByteArray TLocalService::TRecorded::Header(const QByteArray& AName) const {
    return FindHeader(Headers, AName);
}

bool TLocalService::TRecorded::HasHeader(const QByteArray& AName) const {
    return ContainsHeader(Headers, AName);
}

QByteArray TLocalService::TReply::Header(const QByteArray& AName) const {
    return FindHeader(Headers, AName);
}

bool TLocalService::TReply::HasHeader(const QByteArray& AName) const {
    return ContainsHeader(Headers, AName);
}

// The process object exists from here on, even before a start, so the other methods dereference it
// without a null check.
TLocalService::TLocalService() : FProcess(std::make_unique<QProcess>()) {
    InitCurlOnce();
}

// The wait matters as much as the kill: the temporary data folder is removed with the members,
// after this body, and the service should have ended by then.
TLocalService::~TLocalService() {
    if (FProcess->state() != QProcess::NotRunning) {
        FProcess->kill();
        FProcess->waitForFinished(5000);
    }
}

QString TLocalService::Program() {
    return qEnvironmentVariable("SCANLUME_LOCAL");
}

// Runs independently of the started service, with a process object of its own. A timeout gives
// exit code -1 and a fixed text in Err, and whatever was printed until then is dropped; a program
// that cannot be started ends the same way.
TLocalService::TCommandRun TLocalService::RunCommand(const QStringList& AArgs,
                                                     const QByteArray& AInput, int ATimeoutMs) {
    QProcess Process;
    Process.start(Program(), AArgs);
    Process.write(AInput);
    // Signals end of input once the written bytes are through; a command that reads to the end
    // would otherwise wait until the timeout.
    Process.closeWriteChannel();
    TCommandRun Result;
    if (!Process.waitForFinished(ATimeoutMs)) {
        Process.kill();
        Process.waitForFinished();
        Result.Err = QStringLiteral("<did not finish>");
        return Result;
    }
    // After a crash exitCode() has no meaning, so -1 stands in for it.
    Result.ExitCode = Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
    Result.Out = QString::fromUtf8(Process.readAllStandardOutput());
    Result.Err = QString::fromUtf8(Process.readAllStandardError());
    return Result;
}

bool TLocalService::Start() {
    return Start(TOptions());
}

bool TLocalService::Start(const TOptions& AOptions) {
    // Port 0 lets the system choose a free port, so services in parallel tests do not collide.
    // Launch learns the real number from the ready line.
    return Launch(AOptions, 0);
}

// Waits for the killed process to end, so that its listening port is free before the new one asks
// for it. FPort holds the port of the last successful launch.
bool TLocalService::Restart() {
    FProcess->kill();
    FProcess->waitForFinished(5000);
    FProcess = std::make_unique<QProcess>();
    return Launch(FOptions, FPort);
}

// Returns true once the service has announced its address, and false when the program is unset,
// cannot start, ends early, prints something else first or stays silent for 10 s.
bool TLocalService::Launch(const TOptions& AOptions, int ARestartPort) {
    // A restart keeps them: other threads may read them meanwhile (Call with a full URL).
    if (&AOptions != &FOptions) {
        FOptions = AOptions;
    }
    const QString Exe = Program();
    if (Exe.isEmpty()) {
        qWarning("TLocalService: SCANLUME_LOCAL is not set");
        return false;
    }
    QString Data = AOptions.DataFolder;
    if (Data.isEmpty()) {
        // Made once and then reused, so a later launch without a DataFolder finds the data of the
        // earlier one.
        if (!FData) {
            FData = std::make_unique<QTemporaryDir>();
        }
        Data = FData->path();
    }
    QStringList Args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(ARestartPort),
                     QStringLiteral("--data"), Data};
    for (const QString& User : AOptions.Users) {
        Args << QStringLiteral("--user") << User;
    }
    if (AOptions.TestHooks) {
        Args << QStringLiteral("--test-hooks");
    }
    // HTTPS needs both files; with one of them missing neither argument is passed.
    if (!AOptions.TlsCert.isEmpty() && !AOptions.TlsKey.isEmpty()) {
        Args << QStringLiteral("--tls-cert") << AOptions.TlsCert << QStringLiteral("--tls-key")
             << AOptions.TlsKey;
    }
    if (!AOptions.Preload) {
        Args << QStringLiteral("--no-preload");
    }
    // The tests' own output stays readable; the request log has a test of its own.
    Args << QStringLiteral("--quiet") << AOptions.ExtraArgs;

    // Only standard error goes through to the test's own output; standard output stays readable
    // here, which the wait for the ready line depends on.
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_LINUX
    // A test that crashes must not leave its service running.
    FProcess->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    FProcess->start(Exe, Args);
    if (!FProcess->waitForStarted(10000)) {
        qWarning() << "TLocalService: cannot start" << Exe << FProcess->errorString();
        return false;
    }
    static const QRegularExpression Ready(
        QStringLiteral(R"(^listening on (https?://[^\s:]+:(\d+))\s*$)"));
    const QDeadlineTimer Deadline(10000);
    while (!Deadline.hasExpired()) {
        // Output is looked at before the process state, so a complete line is still handled when
        // the process has already ended.
        if (FProcess->canReadLine()) {
            const QString Line = QString::fromUtf8(FProcess->readLine());
            const auto Match = Ready.match(Line);
            if (!Match.hasMatch()) {
                qWarning() << "TLocalService: unexpected first line" << Line;
                return false;
            }
            // A restart on the same port announces the same URL, so nothing is written then and
            // threads reading the URL or port meanwhile are not disturbed.
            if (FBaseUrl != Match.captured(1)) {
                FBaseUrl = Match.captured(1);
                FPort = Match.captured(2).toInt();
            }
            return true;
        }
        if (FProcess->state() == QProcess::NotRunning) {
            qWarning() << "TLocalService: the service ended with exit code" << FProcess->exitCode();
            return false;
        }
        // Waking up does not mean that a whole line is there, so the loop checks again. The lower
        // bound of 1 ms covers a deadline that passes between the loop's test and this call.
        FProcess->waitForReadyRead(static_cast<int>(qMax<qint64>(1, Deadline.remainingTime())));
    }
    qWarning("TLocalService: no ready line within 10 s");
    return false;
}

QString TLocalService::BaseUrl() const {
    return FBaseUrl;
}

int TLocalService::Port() const {
    return FPort;
}

// The reference holds until the next Restart(), which replaces the process object.
QProcess& TLocalService::Process() {
    return *FProcess;
}

// Each call has its own handle, so no connection or cookie carries over. An HTTP error such as 404
// still counts as a completed exchange: Status is 404 and Error is empty. After a transport error
// Status stays 0, though Headers and Body may hold what had arrived.
TLocalService::TReply TLocalService::Call(const QByteArray& AMethod, const QString& APath,
                                          const THeaders& AHeaders, const QByteArray& ABody,
                                          int ATimeoutMs) {
    TReply Reply;
    std::unique_ptr<CURL, TCurlCleanup> Curl(curl_easy_init());
    const QByteArray Url =
        (APath.startsWith(QStringLiteral("http")) ? APath : FBaseUrl + APath).toUtf8();
    curl_easy_setopt(Curl.get(), CURLOPT_URL, Url.constData());
    // Keeps libcurl from using signals for its timeouts, which matters when calls run on several
    // threads.
    curl_easy_setopt(Curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Curl.get(), CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(Curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(ATimeoutMs));
    if (AMethod == "HEAD") {
        // Tells libcurl to expect no body; merely renaming the method to HEAD would leave it
        // waiting for one.
        curl_easy_setopt(Curl.get(), CURLOPT_NOBODY, 1L);
    } else if (AMethod != "GET" || !ABody.isEmpty()) {
        // POSTFIELDS alone would turn the request into a POST, so the method name is set as well.
        // libcurl does not copy the body, which must live until the transfer ends; the explicit
        // size lets zero bytes through.
        curl_easy_setopt(Curl.get(), CURLOPT_CUSTOMREQUEST, AMethod.constData());
        curl_easy_setopt(Curl.get(), CURLOPT_POSTFIELDS, ABody.constData());
        curl_easy_setopt(Curl.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(ABody.size()));
    }
    // An "Expect:" without a value removes the header that libcurl may add for larger bodies, and
    // with it the wait for "100 Continue".
    curl_slist* Raw = curl_slist_append(nullptr, "Expect:");
    for (const auto& Header : AHeaders) {
        Raw = curl_slist_append(Raw, Header.first + ": " + Header.second);
    }
    // libcurl keeps only a pointer to the list, so it has to outlive curl_easy_perform.
    std::unique_ptr<curl_slist, TSlistCleanup> List(Raw);
    curl_easy_setopt(Curl.get(), CURLOPT_HTTPHEADER, List.get());
    if (FOptions.CaCert.isEmpty()) {
        curl_easy_setopt(Curl.get(), CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(Curl.get(), CURLOPT_SSL_VERIFYHOST, 0L);
    } else {
        curl_easy_setopt(Curl.get(), CURLOPT_CAINFO, FOptions.CaCert.toLocal8Bit().constData());
    }
    // No accepted encoding is set on the handle, so a compressed body arrives here still
    // compressed.
    curl_easy_setopt(Curl.get(), CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(Curl.get(), CURLOPT_WRITEDATA, &Reply.Body);
    curl_easy_setopt(Curl.get(), CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(Curl.get(), CURLOPT_HEADERDATA, &Reply.Headers);
    const CURLcode Code = curl_easy_perform(Curl.get());
    if (Code != CURLE_OK) {
        Reply.Error = QString::fromUtf8(curl_easy_strerror(Code));
        return Reply;
    }
    long Status = 0;
    curl_easy_getinfo(Curl.get(), CURLINFO_RESPONSE_CODE, &Status);
    Reply.Status = static_cast<int>(Status);
    return Reply;
}

// Without a timeout of its own the client waits 20 s longer than the service is asked to: a wait
// of 25 gives 45000 ms. An empty poll can then be answered before the client gives up.
TLocalService::TReply TLocalService::Poll(const QString& AToken, int AWaitSeconds, int ATimeoutMs) {
    return Call("GET", QStringLiteral("/api/image-transfer/native/poll?wait=%1").arg(AWaitSeconds),
                {{"Authorization", "Bearer " + AToken.toUtf8()}}, {},
                ATimeoutMs > 0 ? ATimeoutMs : (AWaitSeconds + 20) * 1000);
}

// The body travels as base64 because a JSON string cannot carry arbitrary bytes. Headers go as an
// array of pairs, which keeps their order and repeated names, unlike an object.
void TLocalService::Script(const TScript& AScript) {
    QJsonArray Headers;
    for (const auto& Header : AScript.Headers) {
        Headers.append(
            QJsonArray{QString::fromUtf8(Header.first), QString::fromUtf8(Header.second)});
    }
    const QJsonObject Body{
        {QStringLiteral("path"), AScript.Path},
        {QStringLiteral("status"), AScript.Status},
        {QStringLiteral("headers"), Headers},
        {QStringLiteral("body_base64"), QString::fromLatin1(AScript.Body.toBase64())},
        {QStringLiteral("content_encoding"), QString::fromLatin1(AScript.ContentEncoding)},
        {QStringLiteral("delay_ms"), AScript.DelayMs},
        {QStringLiteral("drop"), AScript.Drop},
        {QStringLiteral("trickle_ms"), AScript.TrickleMs},
    };
    const TReply Reply =
        Call("POST", QStringLiteral("/_test/script"), {{"Content-Type", "application/json"}},
             QJsonDocument(Body).toJson(QJsonDocument::Compact));
    if (Reply.Status != 200) {
        qWarning() << "TLocalService::Script failed:" << Reply.Status << Reply.Error << Reply.Body;
    }
}

// An empty list can mean no requests or a failed query; the warning marks the second case. Fields
// absent from the JSON come out empty.
QList<TLocalService::TRecorded> TLocalService::Requests() {
    QList<TRecorded> Result;
    const TReply Reply = Call("GET", QStringLiteral("/_test/requests"));
    const QJsonDocument Doc = QJsonDocument::fromJson(Reply.Body);
    if (Reply.Status != 200 || !Doc.isObject()) {
        qWarning() << "TLocalService::Requests failed:" << Reply.Status << Reply.Error;
        return Result;
    }
    for (const QJsonValue& Value : Doc.object().value(QStringLiteral("requests")).toArray()) {
        const QJsonObject Object = Value.toObject();
        TRecorded Recorded;
        Recorded.Method = Object.value(QStringLiteral("method")).toString().toUtf8();
        Recorded.Path = Object.value(QStringLiteral("path")).toString().toUtf8();
        Recorded.Target = Object.value(QStringLiteral("target")).toString().toUtf8();
        for (const QJsonValue& Header : Object.value(QStringLiteral("headers")).toArray()) {
            const QJsonArray Pair = Header.toArray();
            Recorded.Headers.append(
                {Pair.at(0).toString().toUtf8(), Pair.at(1).toString().toUtf8()});
        }
        Recorded.Body = QByteArray::fromBase64(
            Object.value(QStringLiteral("body_base64")).toString().toLatin1());
        Result.append(Recorded);
    }
    return Result;
}

void TLocalService::Reset() {
    const TReply Reply = Call("POST", QStringLiteral("/_test/reset"));
    if (Reply.Status != 200) {
        qWarning() << "TLocalService::Reset failed:" << Reply.Status << Reply.Error;
    }
}

QString TLocalService::Token(const QString& AUser) {
    const qsizetype Colon = AUser.indexOf(u':');
    const QJsonObject Body{{QStringLiteral("email"), AUser.left(Colon)},
                           {QStringLiteral("password"), AUser.mid(Colon + 1)},
                           {QStringLiteral("remember_me"), true}};
    const TReply Reply =
        Call("POST", QStringLiteral("/api/auth/login"), {{"Content-Type", "application/json"}},
             QJsonDocument(Body).toJson(QJsonDocument::Compact));
    const QString Token = QJsonDocument::fromJson(Reply.Body)
                              .object()
                              .value(QStringLiteral("access_token"))
                              .toString();
    if (Reply.Status != 200 || Token.isEmpty()) {
        qWarning() << "TLocalService::Token failed for" << AUser << Reply.Status << Reply.Error
                   << Reply.Body;
    }
    return Token;
}

int TLocalService::SendFile(const QString& AUser, const QString& AFilename,
                            const QByteArray& AContentType, const QByteArray& AData) {
    // The flag, not the data, asks for the file part, so an empty file is still sent as a file.
    return SendForm(AUser, {}, AFilename, AContentType, AData, true);
}

int TLocalService::SendText(const QString& AUser, const QString& AText, const QString& AFilename) {
    QList<QPair<QByteArray, QByteArray>> Fields{{"text", AText.toUtf8()}};
    // Tests for null rather than empty: the default argument sends no filename field, while an
    // empty but non-null name sends an empty one.
    if (!AFilename.isNull()) {
        Fields.append({"filename", AFilename.toUtf8()});
    }
    return SendForm(AUser, Fields, {}, {}, {}, false);
}

// Signs in anew for every item, then posts the form. An HTTP error status is returned as it is.
int TLocalService::SendForm(const QString& AUser,
                            const QList<QPair<QByteArray, QByteArray>>& AFields,
                            const QString& AFilename, const QByteArray& AContentType,
                            const QByteArray& AData, bool AHasFile) {
    const QString Token = this->Token(AUser);
    if (Token.isEmpty()) {
        return 0;
    }
    std::unique_ptr<CURL, TCurlCleanup> Curl(curl_easy_init());
    const QByteArray Url = (FBaseUrl + QStringLiteral("/api/image-transfer/send")).toUtf8();
    curl_easy_setopt(Curl.get(), CURLOPT_URL, Url.constData());
    curl_easy_setopt(Curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Curl.get(), CURLOPT_TIMEOUT_MS, 30000L);
    if (FOptions.CaCert.isEmpty()) {
        curl_easy_setopt(Curl.get(), CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(Curl.get(), CURLOPT_SSL_VERIFYHOST, 0L);
    } else {
        curl_easy_setopt(Curl.get(), CURLOPT_CAINFO, FOptions.CaCert.toLocal8Bit().constData());
    }
    // The form belongs to this handle and has to stay alive until the transfer is over.
    std::unique_ptr<curl_mime, TMimeCleanup> Mime(curl_mime_init(Curl.get()));
    if (AHasFile) {
        curl_mimepart* Part = curl_mime_addpart(Mime.get());
        curl_mime_name(Part, "file");
        // libcurl copies the bytes, and the explicit size keeps data with zero bytes whole.
        curl_mime_data(Part, AData.constData(), static_cast<size_t>(AData.size()));
        curl_mime_filename(Part, AFilename.toUtf8().constData());
        // Without a type libcurl chooses one itself, from the file name's extension where it knows
        // it.
        if (!AContentType.isEmpty()) {
            curl_mime_type(Part, AContentType.constData());
        }
    }
    for (const auto& Field : AFields) {
        curl_mimepart* Part = curl_mime_addpart(Mime.get());
        curl_mime_name(Part, Field.first.constData());
        curl_mime_data(Part, Field.second.constData(), static_cast<size_t>(Field.second.size()));
    }
    // Makes the request a multipart POST; libcurl writes the Content-Type with its boundary, so
    // the header list below must not set one.
    curl_easy_setopt(Curl.get(), CURLOPT_MIMEPOST, Mime.get());
    const QByteArray Auth = "Authorization: Bearer " + Token.toUtf8();
    std::unique_ptr<curl_slist, TSlistCleanup> List(
        curl_slist_append(curl_slist_append(nullptr, "Expect:"), Auth.constData()));
    curl_easy_setopt(Curl.get(), CURLOPT_HTTPHEADER, List.get());
    QByteArray Body;
    curl_easy_setopt(Curl.get(), CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(Curl.get(), CURLOPT_WRITEDATA, &Body);
    const CURLcode Code = curl_easy_perform(Curl.get());
    if (Code != CURLE_OK) {
        qWarning() << "TLocalService: sending failed:" << curl_easy_strerror(Code);
        return 0;
    }
    long Status = 0;
    curl_easy_getinfo(Curl.get(), CURLINFO_RESPONSE_CODE, &Status);
    return static_cast<int>(Status);
}
