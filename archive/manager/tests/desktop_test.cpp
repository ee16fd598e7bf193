// The desktop entries: TelvoZip's valid, naming the MIME types of the
// archive kinds, each one the desktop knows; both starting their program
// from wherever the build folder lies.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "archive/engine/arckinds.h"
#include "common/text.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string EntryValue(const std::string& entry, const std::string& key) {
    std::istringstream in(entry);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

TEST(DesktopEntry, ValidatesAndStartsTheBuildsProgramWithTheFile) {
    ASSERT_TRUE(fs::exists(TELVOZIP_DESKTOP));
    EXPECT_EQ(std::system(("desktop-file-validate '" + std::string(TELVOZIP_DESKTOP) + "'").c_str()), 0);
    const std::string entry = ReadAll(TELVOZIP_DESKTOP);
    EXPECT_EQ(EntryValue(entry, "Exec"), std::string(TELVO_PROGRAM_DIR) + "/telvozip %f");
}

// The exit status of a program run by argv, without a shell.
int RunArgv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A build folder may lie anywhere: a blank in its path, or any character
// the Exec key reserves, must still start the program, through the
// desktop's own launcher (gio), with the file it is given. ("%" is written
// "%%" as the format asks, but gio looks for the program before it reads
// that escape, so no entry gio starts can name such a path.)
TEST(DesktopEntry, EntriesForAFolderWithBlanksAndReservedCharactersStartTheirProgram) {
    if (RunArgv({"sh", "-c", "command -v gio >/dev/null"}) != 0) GTEST_SKIP() << "gio (libglib2.0-bin) missing";
    const fs::path root = fs::temp_directory_path() / ("telvo-exec-" + std::to_string(::getpid()));
    const fs::path file = root / "an archive.zip";
    fs::create_directories(root);
    std::ofstream(file) << "x";
    struct Entry {
        const char* in;
        const char* program;
        bool takesFile;
    };
    const Entry entries[] = {{"telvo.desktop.in", "telvo", false}, {"telvozip.desktop.in", "telvozip", true}};
    const char* folders[] = {"my clone", "it's \"ours\" $HOME & (1) `x` ~ #1", "a*b? [x] <y> | z"};
    for (const char* folder : folders) {
        const fs::path bin = root / folder / "build" / "bin";
        fs::create_directories(bin);
        for (const Entry& e : entries) {
            SCOPED_TRACE(std::string(folder) + " " + e.program);
            const fs::path program = bin / e.program, ran = bin / "ran.txt";
            fs::remove(ran);
            // The stand-in program writes what it was started as, then its arguments.
            std::ofstream(program) << "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$0\" \"$@\" >\"$d/ran.tmp\" && "
                                      "mv \"$d/ran.tmp\" \"$d/ran.txt\"\n";
            fs::permissions(program, fs::perms::owner_all);
            const fs::path entry = bin / (std::string(e.program) + ".desktop");
            ASSERT_EQ(RunArgv({TELVO_TEST_CMAKE, "-DIN=" + std::string(TELVO_SOURCE_DIR) + "/resources/" + e.in,
                               "-DOUT=" + entry.string(), "-DPROGRAM=" + program.string(),
                               "-DTELVO_ICON=" + (bin / "telvo.svg").string(), std::string("-DMIME_TOOL=") + TELVO_MIME_TOOL,
                               "-P", std::string(TELVO_SOURCE_DIR) + "/resources/WriteDesktopEntry.cmake"}),
                      0);
            EXPECT_EQ(RunArgv({"desktop-file-validate", entry.string()}), 0) << ReadAll(entry);
            std::vector<std::string> launch{"gio", "launch", entry.string()};
            if (e.takesFile) launch.push_back(file.string());
            ASSERT_EQ(RunArgv(launch), 0) << ReadAll(entry);
            // gio starts the program and returns: wait for what it writes.
            for (int i = 0; i < 6000 && !fs::exists(ran); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const std::string expected = program.string() + "\n" + (e.takesFile ? file.string() + "\n" : "");
            EXPECT_EQ(ReadAll(ran), expected) << ReadAll(entry);
        }
    }
    fs::remove_all(root);
}

TEST(DesktopEntry, EveryMimeTypeIsOneTheSharedDatabaseDefines) {
    const std::string entry = ReadAll(TELVOZIP_DESKTOP);
    const std::string database = ReadAll("/usr/share/mime/packages/freedesktop.org.xml");
    ASSERT_FALSE(database.empty());
    const std::vector<std::string> types = telvo::SplitString(EntryValue(entry, "MimeType"), ';');
    int named = 0;
    for (const std::string& type : types) {
        if (type.empty()) continue;
        ++named;
        EXPECT_NE(database.find("<mime-type type=\"" + type + "\""), std::string::npos) << type;
    }
    // zip, jar, gzip, compress, tar, tar.gz, tar.Z, LHA, ARJ, ARC, ZOO, CAB, RAR, ACE, UU
    EXPECT_EQ(named, 15);
}

// The list is written from the kind table at build time.
TEST(DesktopEntry, NamesTheMimeTypesOfEveryKindAndNoOther) {
    std::set<std::string> listed;
    for (const std::string& type : telvo::SplitString(EntryValue(ReadAll(TELVOZIP_DESKTOP), "MimeType"), ';'))
        if (!type.empty()) {
            EXPECT_TRUE(listed.insert(type).second) << type << " twice";
        }
    std::set<std::string> table;
    for (const telvo::arc::TArcKind* kind : telvo::arc::ArcKinds())
        table.insert(kind->MimeTypes.begin(), kind->MimeTypes.end());
    EXPECT_EQ(listed, table);
    EXPECT_TRUE(table.count("application/zip"));
}

}  // namespace
