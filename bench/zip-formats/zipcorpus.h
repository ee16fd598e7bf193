#pragma once
// The zip benchmarks' data, shared by the window benchmark: the corpus of
// 2,000 files (about 200 MiB, text-like and random, in 40 folders) and the
// 100,000-entry archive of one-byte files.
#include <filesystem>
#include <string>

#include "archive/engine/tests/testutil.h"

namespace telvo::arc::test {

inline void MakeZipCorpusFiles(const std::string& folder) {
    for (int i = 0; i < 2000; ++i) {
        const std::string sub = folder + "/d" + std::to_string(i % 40);
        std::filesystem::create_directories(sub);
        const size_t size = 20000 + size_t((i * 7919) % 190000);
        const Bytes b = (i % 5 == 0) ? RandomBytes(size, uint32_t(i)) : SampleData(size, uint32_t(i));
        WriteFileBytes(sub + "/f" + std::to_string(i) + ".dat", b);
    }
}

// The archive as Python's zipfile writes it: stored entries e/000000.txt...
inline constexpr const char* kManyEntriesScript =
    "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
    "[z.writestr('e/%06d.txt'%i,b'x') for i in range(100000)]\nz.close()\n";

}  // namespace telvo::arc::test
