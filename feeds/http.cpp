#include "http.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/endsignal.h"

namespace telvo::feeds {

namespace {

struct Transfer {
    std::string* body = nullptr;
    size_t limit = 0;
    bool tooLarge = false;
    long readTimeoutMs = 0;
    std::chrono::steady_clock::time_point lastData;
    bool stalled = false;
};

size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    if (t->body->size() + bytes > t->limit) {
        t->tooLarge = true;
        return 0;
    }
    t->body->append(data, bytes);
    t->lastData = std::chrono::steady_clock::now();
    return bytes;
}

// Ends a transfer that has received nothing for the read time-out, or at
// the end of the session.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    if (platform::EndSignalled()) return 1;
    auto* t = static_cast<Transfer*>(user);
    auto idle = std::chrono::steady_clock::now() - t->lastData;
    if (idle > std::chrono::milliseconds(t->readTimeoutMs)) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

}  // namespace

std::string EncodeUrl(std::string_view url) {
    static const char* const kHex = "0123456789ABCDEF";
    // The host stays as written: the client resolves international names.
    size_t start = url.find("://");
    start = start == std::string_view::npos ? 0 : url.find_first_of("/?#", start + 3);
    if (start == std::string_view::npos) start = url.size();
    std::string out(url.substr(0, start));
    out.reserve(url.size());
    for (unsigned char c : url.substr(start)) {
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

HttpResult HttpGet(const std::string& url, const HttpOptions& options) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    HttpResult result;
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = "Cannot start the HTTP client";
        return result;
    }
    Transfer t;
    t.body = &result.body;
    t.limit = options.maxBodyBytes;
    t.readTimeoutMs = options.readTimeoutMs;
    t.lastData = std::chrono::steady_clock::now();
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_slist* headers = curl_slist_append(nullptr, "Accept: text/html, */*");
    // A body the server compresses unasked is decoded here and counted by
    // its decoded size: passed on raw it would be no feed, and the page
    // engine that then loads the address would inflate it without a limit.
    // The request still asks for no encoding.
    headers = curl_slist_append(headers, "Accept-Encoding:");

    std::string requestUrl = EncodeUrl(url);
    curl_easy_setopt(curl, CURLOPT_URL, requestUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.maxRedirects);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // every encoding this libcurl decodes
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // cookies kept across redirects
    curl_easy_setopt(curl, CURLOPT_PROXY, "");       // no proxy, not even from the environment
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);

    CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);

    if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        result.tooLarge = true;
        result.error = "The response is larger than " + std::to_string(options.maxBodyBytes) + " bytes";
    } else if (t.stalled) {
        result.error = "Read timed out";
    } else if (rc != CURLE_OK) {
        result.error = *errbuf ? errbuf : curl_easy_strerror(rc);
    } else if (result.status < 200 || result.status > 299) {
        result.error = "HTTP status " + std::to_string(result.status);
    } else {
        result.ok = true;
    }
    if (!result.ok) result.body.clear();
    return result;
}

}  // namespace telvo::feeds
