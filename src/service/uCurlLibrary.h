#pragma once

#include <curl/curl.h>

#include <QLibrary>
#include <QString>

#include <optional>

// The libcurl calls the HTTP client makes, named as libcurl names them. Off Windows libcurl
// is loaded at the first call to the service, not with the program: with it come two dozen
// TLS, Kerberos and LDAP libraries (some 5 MB and a tenth of the start-up's loading) that a
// window never signed in has no use for. On Windows it is linked as before.
struct TCurlLibrary {
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_mime_init) mime_init;
    decltype(&curl_mime_addpart) mime_addpart;
    decltype(&curl_mime_name) mime_name;
    decltype(&curl_mime_data) mime_data;
    decltype(&curl_mime_filename) mime_filename;
    decltype(&curl_mime_type) mime_type;
    decltype(&curl_mime_free) mime_free;
};

// libcurl, loaded and initialised on the first call from any thread; nullptr when it cannot
// be loaded, with AError saying why (the same on every later call).
const TCurlLibrary* CurlLibrary(QString* AError = nullptr);

// CurlLibrary's first step on ALibrary, not kept: resolves and initialises, or nullopt with
// AError saying why. Where libcurl is linked (Windows) ALibrary is not used.
std::optional<TCurlLibrary> LoadCurlLibrary(QLibrary& ALibrary, QString& AError);
