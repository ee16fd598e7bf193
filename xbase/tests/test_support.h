/*
 * Test helpers: a temporary directory deleted with its contents when it goes out of scope, and a
 * way to run Python scripts through python3's dbf module to check files the engine wrote.
 */
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/xbase-test-XXXXXX";
        // mkdtemp fills in the XXXXXX of tmpl in place, so tmpl must be a writable array and not a
        // string literal.
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Debian's python3-dbf, the peer that reads what we write.
inline const char* kPython = "/usr/bin/python3";

inline bool HavePythonDbf() {
    // The access check comes first, so the shell never runs without an interpreter there; a failed
    // import gives a nonzero status.
    return access(kPython, X_OK) == 0 && std::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") == 0;
}

// Runs a script with the peer; its output and errors together.
inline std::string RunPython(const TempDir& dir, const std::string& script) {
    std::string file = dir / "script.py";
    // The temporary stream is closed and flushed at the end of this statement, before the
    // interpreter reads the file.
    std::ofstream(file) << script;
    std::string cmd = std::string(kPython) + " " + file + " 2>&1";
    // pclose as the deleter waits for the child to exit once reading ends.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 4096> buf;
    while (size_t n = fread(buf.data(), 1, buf.size(), p.get())) out.append(buf.data(), n);
    return out;
}
