#pragma once
// GMime as the suite's mail readers use it. Header-only: only the targets
// that link GMime include it.

#include <gmime/gmime.h>

#include <mutex>

namespace telvo::platform {

// Sets GMime up once per process, whichever reader comes first.
inline void InitGMime() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_mime_init();
        // 8-bit headers that declare no charset are most often Windows text.
        static const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(g_mime_parser_options_get_default(), fallback);
    });
}

// Holds one reference to a GObject (a parser, stream or message) and gives
// it up when it goes; null holds nothing.
template <class T>
struct GObjectRef {
    T* p = nullptr;
    explicit GObjectRef(T* v) : p(v) {}
    ~GObjectRef() {
        if (p) g_object_unref(p);
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
};

}  // namespace telvo::platform
