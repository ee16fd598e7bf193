// TelvoZip's desktop entry: valid, naming the MIME types of the archive
// kinds, each one the desktop knows, and installed into and removed from the
// user's applications folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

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

TEST(DesktopEntry, InstallAndUninstallUseTheUsersApplicationsFolder) {
    const fs::path home = fs::temp_directory_path() / ("telvozip-xdg-" + std::to_string(::getpid()));
    fs::remove_all(home);
    const std::string env = "XDG_DATA_HOME='" + home.string() + "' ";
    const std::string script = std::string(TELVO_SOURCE_DIR) + "/scripts/desktop-entry";
    ASSERT_EQ(std::system((env + script + " install '" + TELVOZIP_DESKTOP + "'").c_str()), 0);
    const fs::path installed = home / "applications" / "telvozip.desktop";
    EXPECT_EQ(ReadAll(installed), ReadAll(TELVOZIP_DESKTOP));
    EXPECT_EQ(std::system(("desktop-file-validate '" + installed.string() + "'").c_str()), 0);
    // The MIME cache names the program for a zip.
    EXPECT_NE(ReadAll(home / "applications" / "mimeinfo.cache").find("application/zip=telvozip.desktop"),
              std::string::npos);
    ASSERT_EQ(std::system((env + script + " uninstall telvozip.desktop").c_str()), 0);
    EXPECT_FALSE(fs::exists(installed));
    fs::remove_all(home);
}

}  // namespace
