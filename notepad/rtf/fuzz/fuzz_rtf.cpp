// The RTF reader on fuzz input; what it reads is written and read again.
#include <QGuiApplication>
#include <QTextDocument>
#include <cstdint>
#include <cstdlib>

#include "notepad/rtf/rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QGuiApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "fuzz_rtf";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    QTextDocument doc;
    telvo::rtf::Read(std::string_view(reinterpret_cast<const char*>(data), size), doc);
    QTextDocument again;
    telvo::rtf::Read(telvo::rtf::Write(doc), again);
    return 0;
}
