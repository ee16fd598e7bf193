#pragma once
// HTTP GET for Feeds through libcurl: http and https only (certificates
// verified), redirects followed within a limit, and read, total and size
// limits so that no server can keep the program alive.

#include <cstddef>
#include <string>
#include <string_view>

namespace telvo::feeds {

struct HttpOptions {
    long readTimeoutMs = 15000;     // no data for this long ends the download
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 60000;
    // No feed or calendar is this large; a larger body, counted as it is
    // decoded, is refused, never handed on to be shown as it is.
    size_t maxBodyBytes = 20u << 20;
    long maxRedirects = 10;
    std::string caFile;  // empty: the system's trusted certificates
};

struct HttpResult {
    bool ok = false;
    long status = 0;
    std::string body;
    std::string error;  // readable cause when !ok
    bool tooLarge = false;  // the body, or its announced length, passed maxBodyBytes
};

// Blanks, control and non-ASCII bytes and the characters URLs may not hold
// percent-encoded, as addresses typed or dropped by the user need.
std::string EncodeUrl(std::string_view url);

// A status outside 200..299 is a failure. The address is sent through EncodeUrl.
HttpResult HttpGet(const std::string& url, const HttpOptions& options = {});

}  // namespace telvo::feeds
