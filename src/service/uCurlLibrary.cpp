#include "service/uCurlLibrary.h"

#include <QLibrary>

namespace {

struct TLoaded {
    TCurlLibrary Api{};
    bool Ok = false;
    QString Error;
};

#ifdef PICTOPORT_CURL_LINKED

TLoaded Load() {
    TLoaded l;
    l.Api = {curl_easy_init,     curl_easy_setopt,  curl_easy_perform, curl_easy_getinfo,
             curl_easy_strerror, curl_easy_cleanup, curl_slist_append, curl_slist_free_all,
             curl_mime_init,     curl_mime_addpart, curl_mime_name,    curl_mime_data,
             curl_mime_filename, curl_mime_type,    curl_mime_free};
    l.Ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!l.Ok)
        l.Error = QStringLiteral("libcurl を初期化できません");
    return l;
}

#else

template <typename F> bool Resolve(QLibrary& ALibrary, F& AEntry, const char* AName) {
    AEntry = reinterpret_cast<F>(ALibrary.resolve(AName));
    return AEntry != nullptr;
}

TLoaded Load() {
    TLoaded l;
    // Never unloaded: handles and libcurl's own threads may outlive any one call.
    static QLibrary library(QStringLiteral("curl"), 4);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        l.Error = QStringLiteral("libcurl を読み込めません（%1）").arg(library.errorString());
        return l;
    }
    TCurlLibrary& a = l.Api;
    const bool all = Resolve(library, a.easy_init, "curl_easy_init") &&
                     Resolve(library, a.easy_setopt, "curl_easy_setopt") &&
                     Resolve(library, a.easy_perform, "curl_easy_perform") &&
                     Resolve(library, a.easy_getinfo, "curl_easy_getinfo") &&
                     Resolve(library, a.easy_strerror, "curl_easy_strerror") &&
                     Resolve(library, a.easy_cleanup, "curl_easy_cleanup") &&
                     Resolve(library, a.slist_append, "curl_slist_append") &&
                     Resolve(library, a.slist_free_all, "curl_slist_free_all") &&
                     Resolve(library, a.mime_init, "curl_mime_init") &&
                     Resolve(library, a.mime_addpart, "curl_mime_addpart") &&
                     Resolve(library, a.mime_name, "curl_mime_name") &&
                     Resolve(library, a.mime_data, "curl_mime_data") &&
                     Resolve(library, a.mime_filename, "curl_mime_filename") &&
                     Resolve(library, a.mime_type, "curl_mime_type") &&
                     Resolve(library, a.mime_free, "curl_mime_free");
    decltype(&curl_global_init) globalInit = nullptr;
    if (!all || !Resolve(library, globalInit, "curl_global_init")) {
        l.Error = QStringLiteral("libcurl が古すぎます（%1）").arg(library.fileName());
        return l;
    }
    l.Ok = globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!l.Ok)
        l.Error = QStringLiteral("libcurl を初期化できません");
    return l;
}

#endif

} // namespace

const TCurlLibrary* CurlLibrary(QString* AError) {
    // Loaded once, by whichever thread asks first; the others wait for it.
    static const TLoaded loaded = Load();
    if (!loaded.Ok && AError)
        *AError = loaded.Error;
    return loaded.Ok ? &loaded.Api : nullptr;
}
