#pragma once
// Helpers for the archive engine tests: a private temporary folder, files,
// and running the Debian archivers that make or check fixtures.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/engine/arcbase.h"

namespace telvo::arc::test {

using Bytes = std::vector<uint8_t>;

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& data);
void WriteFileText(const std::string& path, const std::string& text);
// Runs argv in folder (no shell); answers the exit code.
int RunTool(const std::vector<std::string>& argv, const std::string& folder = {});
bool HaveTool(const std::string& name);
// Mixed text and binary-ish data that compresses like real files.
Bytes SampleData(size_t size, uint32_t seed = 1);
Bytes RandomBytes(size_t size, uint32_t seed = 7);
std::string DataPath(const std::string& name);

// Collects what a component reports through OnError.
struct ErrorLog {
    std::vector<int> codes;
    std::vector<std::string> files, extended;
    void Attach(TZipCommon& c) {
        c.OnError = [this](const std::string& f, const std::string& ext, const std::string&, int code) {
            codes.push_back(code);
            files.push_back(f);
            extended.push_back(ext);
        };
    }
};

}  // namespace telvo::arc::test
