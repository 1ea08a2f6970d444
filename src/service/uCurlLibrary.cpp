/*
 * Supplies the table of libcurl functions, taken from the linked library or resolved by name from
 * a shared one. CurlLibrary runs LoadCurlLibrary once and keeps its outcome for the process, so a
 * failed load is not tried again. In both builds curl_global_init has succeeded before a table is
 * handed out.
 */
#include "service/uCurlLibrary.h"

#ifdef PICTOPORT_CURL_LINKED

std::optional<TCurlLibrary> LoadCurlLibrary(QLibrary&, QString& AError) {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        AError = QStringLiteral("libcurl を初期化できません");
        return std::nullopt;
    }
    // Filled by position, so the order must follow the fields of TCurlLibrary. mime_name,
    // mime_filename and mime_type have the same signature: swapping them would still compile.
    return TCurlLibrary{curl_easy_init,     curl_easy_setopt,    curl_easy_perform,
                        curl_easy_getinfo,  curl_easy_strerror,  curl_easy_cleanup,
                        curl_slist_append,  curl_slist_free_all, curl_mime_init,
                        curl_mime_addpart,  curl_mime_name,      curl_mime_data,
                        curl_mime_filename, curl_mime_type,      curl_mime_free};
}

#else

namespace {

// F comes from the table's field, so the cast takes the signature that curl.h declares. A symbol
// that is not found leaves the entry null.
template <typename F> bool Resolve(QLibrary& ALibrary, F& AEntry, const char* AName) {
    AEntry = reinterpret_cast<F>(ALibrary.resolve(AName));
    return AEntry != nullptr;
}

} // namespace

std::optional<TCurlLibrary> LoadCurlLibrary(QLibrary& ALibrary, QString& AError) {
    // Never unloaded: handles and libcurl's own threads may outlive any one call.
    ALibrary.setLoadHints(QLibrary::PreventUnloadHint);
    if (!ALibrary.load()) {
        AError = QStringLiteral("libcurl を読み込めません（%1）").arg(ALibrary.errorString());
        return std::nullopt;
    }
    TCurlLibrary a{};
    decltype(&curl_global_init) globalInit = nullptr;
    // Stops at the first missing name. A partly filled table is not returned, so users of the
    // table need not test its entries.
    const bool all = Resolve(ALibrary, a.easy_init, "curl_easy_init") &&
                     Resolve(ALibrary, a.easy_setopt, "curl_easy_setopt") &&
                     Resolve(ALibrary, a.easy_perform, "curl_easy_perform") &&
                     Resolve(ALibrary, a.easy_getinfo, "curl_easy_getinfo") &&
                     Resolve(ALibrary, a.easy_strerror, "curl_easy_strerror") &&
                     Resolve(ALibrary, a.easy_cleanup, "curl_easy_cleanup") &&
                     Resolve(ALibrary, a.slist_append, "curl_slist_append") &&
                     Resolve(ALibrary, a.slist_free_all, "curl_slist_free_all") &&
                     Resolve(ALibrary, a.mime_init, "curl_mime_init") &&
                     Resolve(ALibrary, a.mime_addpart, "curl_mime_addpart") &&
                     Resolve(ALibrary, a.mime_name, "curl_mime_name") &&
                     Resolve(ALibrary, a.mime_data, "curl_mime_data") &&
                     Resolve(ALibrary, a.mime_filename, "curl_mime_filename") &&
                     Resolve(ALibrary, a.mime_type, "curl_mime_type") &&
                     Resolve(ALibrary, a.mime_free, "curl_mime_free") &&
                     Resolve(ALibrary, globalInit, "curl_global_init");
    if (!all) {
        AError = QStringLiteral("libcurl が古すぎます（%1）").arg(ALibrary.fileName());
        return std::nullopt;
    }
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        AError = QStringLiteral("libcurl を初期化できません");
        return std::nullopt;
    }
    return a;
}

#endif

const TCurlLibrary* CurlLibrary(QString* AError) {
    struct TLoaded {
        std::optional<TCurlLibrary> Api;
        QString Error;
    };
    // Loaded once, by whichever thread asks first; the others wait for it.
    static const TLoaded loaded = [] {
        // The 4 is the library's major version: on Linux QLibrary then looks for libcurl.so.4, not
        // the unversioned name that usually comes with development packages.
        static QLibrary library(QStringLiteral("curl"), 4);
        TLoaded l;
        l.Api = LoadCurlLibrary(library, l.Error);
        return l;
    }();
    // Written on failure alone; after a success the caller's text is unchanged.
    if (!loaded.Api && AError)
        *AError = loaded.Error;
    // Points into the static above, so callers may keep it and must not free it.
    return loaded.Api ? &*loaded.Api : nullptr;
}
