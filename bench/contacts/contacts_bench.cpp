// Imports one vCard file into a fresh "addrbook" table and exports every
// row again as vCard 3.0, as the contacts form does.
// Usage: contacts_bench FILE [RUNS]; prints the fastest import and export.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "organizer/contacts.h"
#include "xbase/xbase.h"

namespace fs = std::filesystem;

// The process's peak resident memory in KiB, from /proc.
static long PeakKiB() {
    // Finds the line that starts with "VmHWM:" and lets atol skip the spaces after those 6
    // characters and stop at " kB", so "VmHWM:   5120 kB" gives 5120; -1 if no such line is read.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

static double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: contacts_bench FILE [RUNS]\n");
        return 2;
    }
    // Fewer than one run is raised to one, so a non-numeric RUNS (atoi gives 0) still runs once.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const telvo::xbase::TableDef* def = nullptr;
    // The table definition is looked up by alias; the last match wins, and with none the program
    // ends with 1 before any folder is made.
    for (const auto& t : telvo::xbase::PristineTables())
        if (t.alias == "addrbook") def = &t.def;
    if (!def) return 1;

    std::string dirTemplate = (fs::temp_directory_path() / "contacts-bench-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the string's own buffer, so dirTemplate then names
    // the folder it made.
    if (!::mkdtemp(dirTemplate.data())) return 1;
    const fs::path dir = dirTemplate;

    double bestImport = 1e300, bestExport = 1e300;
    int read = 0, failed = 0, written = 0;
    for (int i = 0; i < runs; ++i) {
        const std::string dbf = (dir / "addrbook.dbf").string();
        // The file is deleted and created anew each run, so every import starts from an empty
        // table.
        fs::remove(dbf);
        telvo::xbase::Table::Create(dbf, *def);
        telvo::xbase::Table table;
        table.Open(dbf);

        // Only the fastest run of each phase is kept, starting from 1e300.
        auto start = std::chrono::steady_clock::now();
        const telvo::ImportReport report = telvo::ImportVCardFile(table, argv[1]);
        bestImport = std::min(bestImport, Ms(start));
        // The read, failed and written counts printed are those of the last run.
        read = report.read;
        failed = static_cast<int>(report.failed.size());

        // The export time includes walking the table to collect its record numbers.
        start = std::chrono::steady_clock::now();
        std::vector<uint32_t> records;
        for (table.First(); !table.Eof(); table.Next()) records.push_back(table.RecNo());
        written = telvo::ExportVCardFile(table, records, (dir / "export.vcf").string());
        bestExport = std::min(bestExport, Ms(start));
        table.Close();
    }
    fs::remove_all(dir);
    std::printf("import %.3f ms, export %.3f ms, %d read, %d failed, %d written, peak %ld KiB\n", bestImport,
                bestExport, read, failed, written, PeakKiB());
    return 0;
}
