/*
 * Answers the HTTP requests of the local service: sign-in, passing photos and texts between the
 * clients of an account, keeping its list of items to extract, and turning report images and texts
 * into lab values. Handle matches path and method against one route table, resolves the bearer
 * token to an account and hands both request and account to the handler; sign-in alone stands
 * outside the table. Sent items and recognised texts go into queues kept per account, from which
 * Poll takes one and then settles it by how the answer went. Upload remembers which numbers of a
 * lab report were doubtful, and a later Extract for the same account looks them up by the text.
 */
#include "http/uApi.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>

#include "extraction/uExtraction.h"
#include "extraction/uNameCorrection.h"
#include "http/uMultipart.h"
#include "reading/uUnitCorrection.h"

namespace {

using TLoc = std::vector<std::variant<std::string, int>>;

// The most Poll hands to the connection in one write; the rest of a longer body follows in further
// calls.
constexpr size_t kChunk = 64 * 1024;
// A lab report's recognised text is a few KiB; extraction takes time in proportion to the
// text, and the JSON body holding it is refused before it is parsed when it cannot fit.
constexpr size_t kMaxExtractText = 256 * 1024;
// That makes 2 MiB: 256 KiB of text escaped at six bytes each take 1.5 MiB, which leaves 512 KiB
// for the rest of the body. With a factor below 6 a text within the limit could be refused for its
// escapes alone.
constexpr size_t kMaxExtractBody = 8 * kMaxExtractText; // "\u0001" is 6 bytes for 1
// The number is written out here, and likewise the next two limits in the messages of ReadItems,
// so a changed limit needs its message changed too.
const char* const kExtractTooLarge = "テキストが長すぎます（256 KiB まで）";
constexpr size_t kMaxItems = 1000;
constexpr size_t kMaxAliases = 100;
// Counted in UTF-8 bytes, not characters: a kanji or kana usually takes three, so about 66 of them
// fit.
constexpr size_t kMaxNameBytes = 200;
// Poll percent-encodes the name into a header, where one byte can become three characters: 1024
// bytes take up to 3072.
constexpr size_t kMaxFilenameBytes = 1024;

const char* const kTextContentType = "text/plain; charset=utf-8";
const char* const kTextFilename = "result.txt";

// No control characters: the text goes into a response header as it is.
bool IsHeaderSafe(std::string_view AText) {
    for (const char C : AText) {
        // Where char is signed, the bytes of UTF-8 text are negative and would all count as below
        // 0x20 without this cast.
        const auto B = static_cast<unsigned char>(C);
        // A CR or LF would end the header line and let the rest of the text pass for another
        // header. A tab is allowed inside a header value.
        if ((B < 0x20 && B != '\t') || B == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string StringOf(const rapidjson::Value& AValue) {
    return std::string(AValue.GetString(), AValue.GetStringLength());
}

void ReplyBadJson(httplib::Response& ARes) {
    ReplyValidation(
        ARes, {{TLoc{std::string("body")}, "JSON として読めません", "value_error.jsondecode"}});
}

// A JSON object body, or a 422 answer saying what is wrong with it.
bool ParseObjectBody(const std::string& ABody, rapidjson::Document& ADoc, httplib::Response& ARes) {
    // On false the answer is already in ARes, so the caller has only to return.
    if (!ParseJson(ABody, ADoc)) {
        ReplyBadJson(ARes);
        return false;
    }
    // HasMember and the member lookups of the callers may be used on an object only; an array or a
    // bare number has to be turned away before them.
    if (!ADoc.IsObject()) {
        ReplyValidation(ARes, {{TLoc{std::string("body")}, "JSON オブジェクトを送ってください",
                                "type_error.dict"}});
        return false;
    }
    return true;
}

void ReplyFormError(httplib::Response& ARes, const std::string& AMessage) {
    ReplyValidation(ARes, {{TLoc{std::string("body")}, AMessage, "value_error.multipart"}});
}

// A required string member; a missing or mistyped one goes to AErrors.
std::optional<std::string> RequiredString(const rapidjson::Value& AObject, const char* AName,
                                          TLoc ALoc, std::vector<TFieldError>& AErrors) {
    // ALoc is the caller's location taken by value, so the name is added to a copy and the caller
    // can use its own again for the next member.
    ALoc.emplace_back(std::string(AName));
    // Presence is tested first because looking up a member that is not there is an error in
    // rapidjson, not an empty value.
    if (!AObject.HasMember(AName)) {
        AErrors.push_back({std::move(ALoc), "必須項目です", "value_error.missing"});
        return std::nullopt;
    }
    if (!AObject[AName].IsString()) {
        AErrors.push_back({std::move(ALoc), "文字列を指定してください", "type_error.str"});
        return std::nullopt;
    }
    return StringOf(AObject[AName]);
}

// Integer text with an optional sign; values beyond the int range saturate.
bool ParseInteger(const std::string& AText, int& AValue) {
    size_t Pos = 0;
    bool Negative = false;
    if (Pos < AText.size() && (AText[Pos] == '+' || AText[Pos] == '-')) {
        Negative = AText[Pos] == '-';
        ++Pos;
    }
    // Empty text and a sign with no digit after it are no integer. AValue is written only on
    // success, so a refused text leaves the caller's value as it was.
    if (Pos == AText.size()) {
        return false;
    }
    long long Value = 0;
    for (; Pos < AText.size(); ++Pos) {
        if (AText[Pos] < '0' || AText[Pos] > '9') {
            return false;
        }
        // The cap is applied at every digit, so Value * 10 stays near 10,000,000,000 at most and
        // cannot overflow however long the text is. "99999999999" ends as 1,000,000,000, which
        // fits an int with either sign. The loop still runs to the end, so a letter after many
        // digits is refused.
        Value = std::min<long long>(Value * 10 + (AText[Pos] - '0'), 1'000'000'000LL);
    }
    AValue = static_cast<int>(Negative ? -Value : Value);
    return true;
}

bool ParseFormBool(std::string AText, bool& AValue) {
    for (char& C : AText) {
        // tolower is defined for unsigned char values and EOF only, so a byte above 0x7F must not
        // reach it as a negative number.
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    }
    if (AText == "true" || AText == "1" || AText == "yes" || AText == "on") {
        AValue = true;
        return true;
    }
    // A field sent without content counts as false, as an unticked choice; any other unknown word
    // is refused and AValue stays unchanged.
    if (AText == "false" || AText == "0" || AText == "no" || AText == "off" || AText.empty()) {
        AValue = false;
        return true;
    }
    return false;
}

// Writes the same shape that ReadItems takes, so a client can send back the list it was given.
// GetItems uses it for the account's items and for the catalog alike.
void WriteItems(TJsonWriter& W, const std::vector<TExtractItem>& AItems) {
    W.StartArray();
    for (const auto& Item : AItems) {
        W.StartObject();
        W.Key("name");
        WriteString(W, Item.Name);
        W.Key("aliases");
        W.StartArray();
        for (const auto& Alias : Item.Aliases) {
            WriteString(W, Alias);
        }
        W.EndArray();
        W.EndObject();
    }
    W.EndArray();
}

// Gives the whole list or nothing. A wrong outer structure ends the reading at once, while faults
// inside the elements are gathered so that one answer names them all. AErrors must come in empty,
// since the end of the method takes any entry in it as a failure.
std::optional<std::vector<TExtractItem>> ReadItems(const rapidjson::Value& ARoot,
                                                   std::vector<TFieldError>& AErrors) {
    if (!ARoot.IsObject()) {
        AErrors.push_back(
            {TLoc{std::string("body")}, "JSON オブジェクトを送ってください", "type_error.dict"});
        return std::nullopt;
    }
    const TLoc ItemsLoc{std::string("body"), std::string("items")};
    if (!ARoot.HasMember("items")) {
        AErrors.push_back({ItemsLoc, "必須項目です", "value_error.missing"});
        return std::nullopt;
    }
    const auto& Items = ARoot["items"];
    if (!Items.IsArray()) {
        AErrors.push_back({ItemsLoc, "配列を指定してください", "type_error.list"});
        return std::nullopt;
    }
    // Tested before the loop, so an oversized list costs one error and not one for each of its
    // elements.
    if (Items.Size() > kMaxItems) {
        AErrors.push_back({ItemsLoc, "項目は 1000 個までです", "value_error.list.max_items"});
        return std::nullopt;
    }
    std::vector<TExtractItem> Result;
    for (rapidjson::SizeType i = 0; i < Items.Size(); ++i) {
        TLoc Loc = ItemsLoc;
        // The index becomes part of the location: a bad name in the third element is reported at
        // body, items, 2, name.
        Loc.emplace_back(static_cast<int>(i));
        const auto& Element = Items[i];
        if (!Element.IsObject()) {
            AErrors.push_back({Loc, "オブジェクトを指定してください", "type_error.dict"});
            // The members of something that is not an object cannot be looked up; the error just
            // added already makes the whole list fail.
            continue;
        }
        TExtractItem Item;
        if (auto Name = RequiredString(Element, "name", Loc, AErrors)) {
            TLoc NameLoc = Loc;
            NameLoc.emplace_back(std::string("name"));
            if (Name->find_first_not_of(" \t\r\n") == std::string::npos) {
                AErrors.push_back({NameLoc, "項目名が空です", "value_error.any_str.min_length"});
            } else if (Name->size() > kMaxNameBytes) {
                AErrors.push_back(
                    {NameLoc, "項目名が長すぎます", "value_error.any_str.max_length"});
            }
            // A name that failed a check is moved in too. That does no harm, because the list is
            // dropped when there is any error, and the aliases of the element still get checked.
            Item.Name = std::move(*Name);
        }
        TLoc AliasLoc = Loc;
        AliasLoc.emplace_back(std::string("aliases"));
        // The aliases must be sent even when there are none: an empty array is accepted, a missing
        // member is not.
        if (!Element.HasMember("aliases")) {
            AErrors.push_back({AliasLoc, "必須項目です", "value_error.missing"});
        } else if (!Element["aliases"].IsArray()) {
            AErrors.push_back({AliasLoc, "文字列の配列を指定してください", "type_error.list"});
        } else if (Element["aliases"].Size() > kMaxAliases) {
            AErrors.push_back({AliasLoc, "別名は 100 個までです", "value_error.list.max_items"});
        } else {
            const auto& Aliases = Element["aliases"];
            for (rapidjson::SizeType j = 0; j < Aliases.Size(); ++j) {
                TLoc OneLoc = AliasLoc;
                OneLoc.emplace_back(static_cast<int>(j));
                if (!Aliases[j].IsString()) {
                    AErrors.push_back({OneLoc, "文字列を指定してください", "type_error.str"});
                } else if (Aliases[j].GetStringLength() > kMaxNameBytes) {
                    AErrors.push_back(
                        {OneLoc, "別名が長すぎます", "value_error.any_str.max_length"});
                } else {
                    Item.Aliases.push_back(StringOf(Aliases[j]));
                }
            }
        }
        Result.push_back(std::move(Item));
    }
    // Elements with errors were added to Result as well, so this test is what keeps a half-read
    // list from reaching the store.
    if (!AErrors.empty()) {
        return std::nullopt;
    }
    return Result;
}

// Tells a client that nothing was found by null, which an empty string would leave open.
void WriteNullableText(TJsonWriter& W, const QString& AText) {
    if (AText.isEmpty()) {
        W.Null();
    } else {
        WriteString(W, AText.toStdString());
    }
}

} // namespace

// AMaxWaitSeconds must not be negative: Poll clamps the asked wait between 0 and this value, and
// std::clamp needs its bounds in order.
TApi::TApi(TAccounts& AAccounts, TItemQueues& AQueues, TItemStore& AItems, TRecognizer& ARecognizer,
           int AMaxWaitSeconds)
    : FAccounts(AAccounts), FQueues(AQueues), FItems(AItems), FRecognizer(ARecognizer),
      FMaxWaitSeconds(AMaxWaitSeconds) {}

namespace {
// A multipart form body, or a 422 answer saying what is wrong with it.
bool ParseFormBody(const TRequest& ARequest, std::vector<TFormPart>& AParts,
                   httplib::Response& ARes) {
    std::string error;
    if (ParseMultipart(ARequest.Header("Content-Type"), ARequest.Body, AParts, error))
        return true;
    ReplyFormError(ARes, error);
    return false;
}
} // namespace

// Each row holds method, path, handler and whether the request may bring a large body. A path with
// two methods has two rows. Login is left out because each handler here gets an account, which a
// client has only after signing in.
const TApi::TRoute TApi::kRoutes[] = {
    {"POST", "/api/image-transfer/send", &TApi::Send, true},
    {"GET", "/api/image-transfer/native/poll", &TApi::Poll, false},
    {"POST", "/api/image-transfer/native/stop", &TApi::Stop, false},
    {"GET", "/api/extraction/items", &TApi::GetItems, false},
    {"PUT", "/api/extraction/items", &TApi::PutItems, true},
    {"POST", "/api/extraction/extract", &TApi::Extract, true},
    {"POST", "/api/image-jobs/upload", &TApi::Upload, true},
};

namespace {
// Lets a HEAD request match the GET rows; the token check, the body limit and the dispatch all go
// through it and so agree on the route.
std::string RouteMethod(const TRequest& ARequest) {
    return ARequest.Method == "HEAD" ? std::string("GET") : ARequest.Method;
}
} // namespace

// True means that the 401 answer is already in ARes and the request is finished. An unknown path,
// a wrong method and the login path give false, and Handle answers those.
bool TApi::RefuseWithoutToken(const TRequest& ARequest, httplib::Response& ARes) {
    const std::string Method = RouteMethod(ARequest);
    for (const TRoute& Route : kRoutes) {
        if (ARequest.Path == Route.Path && Method == Route.Method) {
            return !Authenticate(ARequest, ARes);
        }
    }
    return false;
}

// A request that matches no row gets false, and so does a login, whose body is only a few short
// strings.
bool TApi::TakesLargeBody(const TRequest& ARequest) const {
    const std::string Method = RouteMethod(ARequest);
    for (const TRoute& Route : kRoutes) {
        if (ARequest.Path == Route.Path && Method == Route.Method) {
            return Route.LargeBody;
        }
    }
    return false;
}

void TApi::Handle(const TRequest& ARequest, httplib::Response& ARes) {
    const std::string Method = RouteMethod(ARequest);

    // Login comes before the table because it must work without a token.
    if (ARequest.Path == "/api/auth/login") {
        if (Method == "POST") {
            Login(ARequest, ARes);
        } else {
            ARes.set_header("Allow", "POST");
            ReplyDetail(ARes, 405, "Method Not Allowed");
        }
        return;
    }
    std::string Allowed;
    for (const TRoute& Route : kRoutes) {
        if (ARequest.Path != Route.Path) {
            continue;
        }
        if (Method == Route.Method) {
            // The token is resolved here to learn whose request it is, whatever RefuseWithoutToken
            // found before. Without an account Authenticate has written the 401, and the return
            // below leaves it in place.
            if (const auto Account = Authenticate(ARequest, ARes)) {
                (this->*Route.Handler)(ARequest, ARes, *Account);
            }
            return;
        }
        // Gathers the methods of the rows that share the path, for the Allow header: DELETE on the
        // items path finds "GET, PUT". An empty list after the loop means that no row has the
        // path, which makes it 404 and not 405.
        Allowed += (Allowed.empty() ? "" : ", ") + std::string(Route.Method);
    }
    if (!Allowed.empty()) {
        ARes.set_header("Allow", Allowed);
        ReplyDetail(ARes, 405, "Method Not Allowed");
    } else {
        ReplyDetail(ARes, 404, "Not Found");
    }
}

// Either returns the account or fills ARes with a 401, never both, so a caller needs no answer of
// its own for a failure.
std::optional<std::string> TApi::Authenticate(const TRequest& ARequest, httplib::Response& ARes) {
    const std::string Value = ARequest.Header("Authorization");
    // Trimmed is a view into Value, so Value has to stay alive and unchanged while it is used.
    const std::string_view Trimmed = TrimBlanks(Value);
    std::optional<std::string> Account;
    if (StartsWithNoCase(Trimmed, "Bearer ")) {
        // 7 is the length of "Bearer " with its blank; further blanks around the token are trimmed
        // off.
        Account = FAccounts.AccountOf(std::string(TrimBlanks(Trimmed.substr(7))));
        if (!Account) {
            ARes.set_header("WWW-Authenticate", "Bearer");
            ReplyDetail(ARes, 401, "認証トークンが無効です。もう一度ログインしてください");
        }
    } else {
        ARes.set_header("WWW-Authenticate", "Bearer");
        ReplyDetail(ARes, 401, "ログインしていません（認証トークンがありません）");
    }
    return Account;
}

void TApi::Login(const TRequest& ARequest, httplib::Response& ARes) {
    rapidjson::Document Doc;
    if (!ParseObjectBody(ARequest.Body, Doc, ARes))
        return;
    std::vector<TFieldError> Errors;
    const auto Email = RequiredString(Doc, "email", {std::string("body")}, Errors);
    const auto Password = RequiredString(Doc, "password", {std::string("body")}, Errors);
    if (Doc.HasMember("remember_me") && !Doc["remember_me"].IsBool()) {
        Errors.push_back({TLoc{std::string("body"), std::string("remember_me")},
                          "true か false を指定してください", "type_error.bool"});
    }
    // Both strings are read before this test, so one answer can name both as missing. After it
    // Email and Password surely hold values and may be dereferenced.
    if (!Errors.empty()) {
        ReplyValidation(ARes, Errors);
        return;
    }
    // Asked before the password is checked, so while a wait is running even the right password is
    // not tried. Failures are counted by address of the account and of the client together.
    if (const int Wait = FSignInThrottle.WaitSeconds(*Email, ARequest.RemoteAddress); Wait > 0) {
        ARes.set_header("Retry-After", std::to_string(Wait));
        ReplyDetail(ARes, 429,
                    "サインインの失敗が続いたため、しばらく受け付けません。" +
                        std::to_string(Wait) + " 秒後にもう一度お試しください");
        return;
    }
    const TAccounts::TSignIn SignIn = FAccounts.SignIn(*Email, *Password);
    if (SignIn.StoreFailed) {
        // Not a wrong password: nothing to slow down, and the user must not be told so.
        ReplyDetail(ARes, 503,
                    "サービスのアカウント情報を読み取れませんでした。しばらくしてからもう一度お試し"
                    "ください");
        return;
    }
    const std::optional<std::string>& Token = SignIn.Token;
    if (!Token) {
        // Only a refused password or account gets here; a store failure has returned above and
        // does not lengthen the wait.
        FSignInThrottle.Failed(*Email, ARequest.RemoteAddress);
        ReplyDetail(ARes, 401, "メールアドレスまたはパスワードが正しくありません");
        return;
    }
    FSignInThrottle.Succeeded(*Email, ARequest.RemoteAddress);
    ReplyJson(ARes, 200, BuildJson([&](TJsonWriter& W) {
                  W.StartObject();
                  W.Key("access_token");
                  WriteString(W, *Token);
                  W.Key("token_type");
                  W.String("bearer");
                  W.EndObject();
              }));
}

void TApi::Send(const TRequest& ARequest, httplib::Response& ARes, const std::string& AAccount) {
    std::vector<TFormPart> Parts;
    if (!ParseFormBody(ARequest, Parts, ARes))
        return;
    TFormPart* File = FindPart(Parts, "file");
    TFormPart* Text = FindPart(Parts, "text");
    // True when both parts are missing or both are there; exactly one of them must be sent. Past
    // this test, no File means that Text is set.
    if ((File == nullptr) == (Text == nullptr)) {
        ReplyValidation(ARes, {{TLoc{std::string("body"), std::string("file")},
                                File == nullptr ? "file か text のどちらかを送ってください"
                                                : "file と text は同時に送れません",
                                "value_error"}});
        return;
    }
    TTransferItem Item;
    if (File != nullptr) {
        Item.Filename = File->Filename;
        Item.ContentType =
            File->ContentType.empty() ? "application/octet-stream" : File->ContentType;
        Item.Body = File->Data;
    } else {
        const TFormPart* Name = FindPart(Parts, "filename");
        // A filename part that is empty counts as not sent. For a file this part is not looked at,
        // as the file part brings its own name.
        Item.Filename =
            Name != nullptr && !Name->Data.empty() ? std::string(Name->Data) : kTextFilename;
        Item.ContentType = kTextContentType;
        Item.Body = Text->Data;
    }
    // Both go into response headers of the poll.
    if (Item.Filename.size() > kMaxFilenameBytes) {
        ReplyValidation(ARes, {{TLoc{std::string("body"), std::string("filename")},
                                "ファイル名が長すぎます", "value_error.any_str.max_length"}});
        return;
    }
    // The type goes out unchanged, so its characters are checked; the name is percent-encoded by
    // Poll and needs only the length limit.
    if (!IsHeaderSafe(Item.ContentType)) {
        ReplyValidation(ARes, {{TLoc{std::string("body"), std::string("file")},
                                "Content-Type が不正です", "value_error"}});
        return;
    }
    // Only Queued goes on to the 202 below, the other results answer and return. The reply is
    // built from Item afterwards, so it must still be whole after the push.
    switch (FQueues.Push(AAccount, Item)) {
    case TItemQueues::TPushResult::Queued:
        break;
    case TItemQueues::TPushResult::NotStored:
        ReplyDetail(ARes, 507,
                    "アイテムを保存できませんでした（サービスのディスクを確認してください）");
        return;
    case TItemQueues::TPushResult::TooManyItems:
        ReplyDetail(ARes, 429, "受信されていないアイテムが多すぎます");
        return;
    case TItemQueues::TPushResult::TooManyBytes:
        ReplyDetail(ARes, 503,
                    "受信されていないアイテムの合計が上限（" +
                        std::to_string(FQueues.MaxBytesPerAccount() / (1024 * 1024)) +
                        " MiB）に達しています。受信されるまでお待ちください");
        return;
    }
    ReplyJson(ARes, 202, BuildJson([&](TJsonWriter& W) {
                  W.StartObject();
                  W.Key("ok");
                  W.Bool(true);
                  W.Key("filename");
                  WriteString(W, Item.Filename);
                  W.Key("content_type");
                  WriteString(W, Item.ContentType);
                  W.Key("size");
                  W.Uint64(Item.Body.size());
                  W.EndObject();
              }));
}

void TApi::Poll(const TRequest& ARequest, httplib::Response& ARes, const std::string& AAccount) {
    int Wait = 0; // no wait parameter: answer at once
    if (ARequest.HasParam("wait") && !ParseInteger(ARequest.Param("wait"), Wait)) {
        ReplyValidation(ARes, {{TLoc{std::string("query"), std::string("wait")},
                                "整数を指定してください", "type_error.integer"}});
        return;
    }
    // A negative wait becomes 0, and a huge one, already cut by ParseInteger, becomes the
    // configured maximum.
    Wait = std::clamp(Wait, 0, FMaxWaitSeconds);

    TStoredItem Item;
    // The Authorization header as received tells this receiver from others of the account. Stop
    // passes the same header to Release, so both must hand it over in the same form.
    switch (FQueues.Take(AAccount, ARequest.Header("Authorization"), std::chrono::seconds(Wait),
                         Item)) {
    case TItemQueues::TTakeResult::Timeout:
        ARes.status = 204;
        return;
    case TItemQueues::TTakeResult::Busy:
        ReplyDetail(ARes, 503, "待機中の受信が多すぎます。しばらくしてから接続してください");
        return;
    case TItemQueues::TTakeResult::ShuttingDown:
        ReplyDetail(ARes, 503, "サービスを停止しています");
        return;
    case TItemQueues::TTakeResult::Item:
        break;
    }
    // From here the item is out of the queue, and every way out must settle it with PutLast,
    // Delivered or PutBack. An item of size 0 has nothing to read, so the store is not asked.
    auto Body = Item.Size == 0 ? std::optional<std::string>(std::string()) : FQueues.Body(Item);
    if (!Body) {
        // A body that cannot be read now (a file removed by hand, a disk error) must not stop
        // the photos sent after it.
        FQueues.PutLast(Item);
        ReplyDetail(ARes, 500, "アイテムを読み出せませんでした");
        return;
    }

    ARes.status = 200;
    if (!Item.Filename.empty()) {
        ARes.set_header("X-Image-Filename", PercentEncode(Item.Filename));
    }
    if (Body->empty()) {
        // Nothing to lose, and the library reports no outcome for an answer without a body.
        FQueues.Delivered(Item);
        ARes.set_header("Content-Type", Item.ContentType);
        return;
    }
    // The item leaves the store only once its body has been written whole; a receiver that
    // went away meanwhile leaves it at the front of the queue.
    auto Shared = std::make_shared<std::string>(std::move(*Body));
    // The callbacks run after Poll has returned. Capturing this reference binds them to the queues
    // themselves, not to a local variable, so the queues must outlive the answers being sent.
    TItemQueues& Queues = FQueues;
    ARes.set_content_provider(
        Shared->size(), Item.ContentType,
        [Shared](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
            // Called again with a higher offset until the whole body is out: 150 KiB go as 64, 64
            // and 22. A failed write returns false and ends the sending, and the callback below
            // then gets false. Both callbacks share the text, which keeps it alive until then.
            return ASink.write(Shared->data() + AOffset, std::min(ALength, kChunk));
        },
        [Shared, &Queues, Item](bool ASuccess) {
            if (ASuccess) {
                Queues.Delivered(Item);
            } else {
                Queues.PutBack(Item);
            }
        });
}

void TApi::Stop(const TRequest& ARequest, httplib::Response& ARes, const std::string& AAccount) {
    // A poll of this receiver that still waits has lost its connection.
    FQueues.Release(AAccount, ARequest.Header("Authorization"));
    ReplyJson(ARes, 200, R"({"ok":true})");
}

void TApi::GetItems(const TRequest&, httplib::Response& ARes, const std::string& AAccount) {
    const auto Items = FItems.Items(AAccount);
    // No value means that the store could not be read; an account with an empty list still gets a
    // 200.
    if (!Items) {
        ReplyDetail(ARes, 500, "抽出項目を読み出せませんでした");
        return;
    }
    ReplyJson(ARes, 200, BuildJson([&](TJsonWriter& W) {
                  W.StartObject();
                  W.Key("items");
                  WriteItems(W, *Items);
                  W.Key("catalog");
                  WriteItems(W, CatalogItems());
                  W.EndObject();
              }));
}

void TApi::PutItems(const TRequest& ARequest, httplib::Response& ARes,
                    const std::string& AAccount) {
    rapidjson::Document Doc;
    // ParseObjectBody is not used here because ReadItems checks for the object itself.
    if (!ParseJson(ARequest.Body, Doc)) {
        ReplyBadJson(ARes);
        return;
    }
    std::vector<TFieldError> Errors;
    auto Items = ReadItems(Doc, Errors);
    if (!Items) {
        ReplyValidation(ARes, Errors);
        return;
    }
    // The store is written only with a list that passed every check; a bad request leaves the
    // account's items as they were.
    if (!FItems.SetItems(AAccount, *Items)) {
        ReplyDetail(ARes, 507,
                    "抽出項目を保存できませんでした（サービスのディスクを確認してください）");
        return;
    }
    ReplyJson(ARes, 200, BuildJson([&](TJsonWriter& W) {
                  W.StartObject();
                  W.Key("items");
                  WriteItems(W, *Items);
                  W.EndObject();
              }));
}

void TApi::Extract(const TRequest& ARequest, httplib::Response& ARes, const std::string& AAccount) {
    // This bounds the parsing, the test further down the text itself. A plain text of 300 KiB
    // passes here, as its body is well below 2 MiB, and is refused once decoded.
    if (ARequest.Body.size() > kMaxExtractBody) {
        ReplyDetail(ARes, 413, kExtractTooLarge);
        return;
    }
    rapidjson::Document Doc;
    if (!ParseObjectBody(ARequest.Body, Doc, ARes))
        return;
    std::vector<TFieldError> Errors;
    const auto Text = RequiredString(Doc, "text", {std::string("body")}, Errors);
    if (!Text) {
        ReplyValidation(ARes, Errors);
        return;
    }
    if (Text->size() > kMaxExtractText) {
        ReplyDetail(ARes, 413, kExtractTooLarge);
        return;
    }
    const auto Items = FItems.Items(AAccount);
    if (!Items) {
        ReplyDetail(ARes, 500, "抽出項目を読み出せませんでした");
        return;
    }
    // Finds something when Upload remembered doubts for this account and text. Without them
    // extraction gets a null pointer and works from the text alone.
    const std::optional<TDoubtfulNumbers> Doubts = FRecentReadings.DoubtsOf(AAccount, *Text);
    const TExtraction Extraction =
        ExtractLabValues(QString::fromStdString(*Text), *Items, Doubts ? &*Doubts : nullptr);
    ReplyJson(ARes, 200, BuildJson([&](TJsonWriter& W) {
                  W.StartObject();
                  W.Key("results");
                  W.StartArray();
                  for (const TLabResult& R : Extraction.Results) {
                      W.StartObject();
                      W.Key("name");
                      WriteString(W, R.Name.toStdString());
                      W.Key("value");
                      WriteString(W, R.Value.toStdString());
                      W.Key("unit");
                      WriteString(W, R.Unit.toStdString());
                      W.Key("reference");
                      WriteString(W, R.Reference.toStdString());
                      W.Key("flag");
                      WriteString(W, R.Flag.toStdString());
                      W.EndObject();
                  }
                  W.EndArray();
                  W.Key("exam_date");
                  // Date and institution become null when not found, while the fields of a result
                  // above stay strings, empty when unread.
                  WriteNullableText(W, Extraction.ExamDate);
                  W.Key("institution");
                  WriteNullableText(W, Extraction.Institution);
                  W.EndObject();
              }));
}

void TApi::Upload(const TRequest& ARequest, httplib::Response& ARes, const std::string& AAccount) {
    std::vector<TFormPart> Parts;
    if (!ParseFormBody(ARequest, Parts, ARes))
        return;
    const TFormPart* File = FindPart(Parts, "file");
    if (File == nullptr) {
        ReplyValidation(ARes, {{TLoc{std::string("body"), std::string("file")}, "必須項目です",
                                "value_error.missing"}});
        return;
    }
    const TFormPart* Mode = FindPart(Parts, "mode");
    // A missing or empty mode means a lab report. Another word is refused rather than read as one,
    // since the mode decides below whether names and units are corrected.
    if (Mode != nullptr && !Mode->Data.empty() && Mode->Data != "prescription") {
        ReplyValidation(ARes, {{TLoc{std::string("body"), std::string("mode")},
                                "mode は \"prescription\" だけを指定できます", "value_error"}});
        return;
    }
    bool Notify = false;
    const TFormPart* NotifyPart = FindPart(Parts, "notify_pc");
    // Without the part Notify stays false.
    if (NotifyPart != nullptr && !ParseFormBool(std::string(NotifyPart->Data), Notify)) {
        ReplyValidation(ARes, {{TLoc{std::string("body"), std::string("notify_pc")},
                                "true か false を指定してください", "type_error.bool"}});
        return;
    }

    std::string Text;
    TDoubtfulNumbers Doubts;
    // Reading the image is the slow step, so it comes after all form fields have been checked.
    // Each status but Ok has its own answer and returns, so the code below has a recognised text.
    switch (FRecognizer.Recognize(File->Data, Text, &Doubts)) {
    case TRecognizer::TStatus::Ok:
        break;
    case TRecognizer::TStatus::Empty:
        ReplyDetail(ARes, 422, "画像が空です");
        return;
    case TRecognizer::TStatus::Undecodable:
        ReplyDetail(ARes, 422, "画像を読み取れません（JPEG などの画像を送ってください）");
        return;
    case TRecognizer::TStatus::TooLarge:
        ReplyDetail(ARes, 413, "画像が大きすぎます");
        return;
    case TRecognizer::TStatus::TimedOut:
        ReplyDetail(ARes, 422,
                    "画像を時間内に読み取れませんでした（文字のない細かな模様は読めません）");
        return;
    case TRecognizer::TStatus::Unavailable:
        ReplyDetail(ARes, 503,
                    "文字認識を使えません（tesseract の jpn と eng の言語データがありません）");
        return;
    }
    if (Mode == nullptr || Mode->Data.empty()) { // a lab report, not a prescription
        // Names are corrected first, against the account's own items, then units. If the items
        // cannot be read the default ones serve, so an upload still gives its text where Extract
        // would answer 500. A prescription skips this and keeps the text as recognised.
        Text = CorrectUnits(CorrectItemNames(QString::fromStdString(Text),
                                             FItems.Items(AAccount).value_or(DefaultItems())))
                   .toStdString();
        // Has to come after the corrections: the client gets the corrected text and sends that one
        // to Extract, so doubts kept under the raw text would not be found. Doubts is moved away
        // and must not be used after this.
        FRecentReadings.Remember(AAccount, Text, std::move(Doubts));
    }
    if (Notify) {
        // The answer carries the text as well, so a text the store refuses is not lost.
        FQueues.Push(AAccount, {kTextFilename, kTextContentType, Text});
    }
    ReplyJson(ARes, 200, BuildJson([&](TJsonWriter& W) {
                  W.StartObject();
                  W.Key("extracted_text");
                  WriteString(W, Text);
                  W.EndObject();
              }));
}
