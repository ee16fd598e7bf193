// vCard import into the address book "addrbook" (rows read back with
// python3-dbf), export of chosen rows, and the round trip through the table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "archive/formats/tests/toolrun.h"
#include "common/text.h"
#include "organizer/contacts.h"
#include "test_env.h"

namespace telvo {
namespace contacts_test {

using Strings = std::vector<std::string>;

// Fixture files live in the vcard folder under the compile-time TELVO_TEST_DATA_DIR.
std::string Fixture(const std::string& name) { return std::string(TELVO_TEST_DATA_DIR) + "/vcard/" + name; }

class ContactsTest : public testing::Profile {
protected:
    // Creates addrbook.dbf from the pristine definition whose alias is "addrbook" and opens it, so
    // each test starts with an empty address book.
    void SetUp() override {
        Profile::SetUp();
        for (const auto& t : xbase::PristineTables())
            if (t.alias == "addrbook") xbase::Table::Create(root + "addrbook.dbf", t.def);
        table.Open(root + "addrbook.dbf");
    }
    void TearDown() override {
        table.Close();
        Profile::TearDown();
    }
    // Collects the record numbers from first to Eof, which the export functions take to choose
    // rows.
    std::vector<uint32_t> AllRecords() {
        std::vector<uint32_t> out;
        for (table.First(); !table.Eof(); table.Next()) out.push_back(table.RecNo());
        return out;
    }
    // Runs the script with python3 through /bin/sh, sending stderr into py.out, so a failing
    // script shows its error in the expectation message. Returns that output.
    std::string Python(const std::string& script) {
        Write(root + "script.py", script);
        EXPECT_EQ(arc::test::RunToFile({"/bin/sh", "-c", "/usr/bin/python3 \"$0\" 2>&1", root + "script.py"}, root + "py.out"), 0)
            << Read(root + "py.out");
        return Read(root + "py.out");
    }
    xbase::Table table;
};

TEST_F(ContactsTest, ImportedRowsAsPythonDbfReadsThem) {
    const ImportReport outlook = ImportVCardFile(table, Fixture("outlook21.vcf"));
    const ImportReport cloud = ImportVCardFile(table, Fixture("nextcloud40.vcf"));
    EXPECT_EQ(outlook.read, 2);
    EXPECT_EQ(cloud.read, 2);
    EXPECT_TRUE(outlook.failed.empty());
    // The table is closed first, so the Python reader opens a file this process has finished with.
    table.Close();
    const std::string out = Python(R"(
import dbf
t = dbf.Table(')" + root + R"(addrbook.dbf')
t.open(dbf.READ_WRITE)
t.codepage = dbf.CodePage('utf8')
def s(v): return v.rstrip() if isinstance(v, str) else ''
for r in t:
    print('|'.join([s(r.owner), s(r.mr_ms), s(r.name), s(r.middlename), s(r.surname), s(r.company),
                    s(r.department), s(r.title), s(r.email), s(r.email2), s(r.busphone), s(r.home_phone),
                    s(r.mobilphone), s(r.pager), s(r.fax), s(r.busfax), s(r.busaddr1), s(r.buszip),
                    str(r.birthday), str(len(s(r.unique_id))), repr(s(r.custnotes))]))
)");
    // Each printed row joins the fields with '|' after trimming trailing blanks. The last three
    // are the birthday, the length of unique_id and the repr of the notes, so a note break shows
    // as an escaped \n.
    const Strings rows = SplitString(out, '\n');
    ASSERT_GE(rows.size(), 4u) << out;
    EXPECT_EQ(rows[0],
              "outlook21|Herr|J\xC3\xBCrgen|Karl|M\xC3\xBCller|Kellner & S\xC3\xB6hne|Vertrieb|"
              "Gesch\xC3\xA4" "ftsf\xC3\xBChrer|juergen@kellner.example|jm@home.example|+49 30 1234567|"
              "+49 30 7654321|+49 170 1111111|555 0101||+49 30 1234568|Hauptstra\xC3\x9F" "e 5 Hinterhaus|10115|"
              "1965-04-12|18|'Erste Zeile\\nZweite Zeile mit \xC3\xA4 und einer langen Fortsetzung'");
    // rfind at position 0 checks a prefix: the second card holds little more than a company and a
    // phone.
    EXPECT_EQ(rows[1].rfind("outlook21|||||Kellner & S\xC3\xB6hne|||||030 999|", 0), 0u) << rows[1];
    EXPECT_NE(rows[2].find("nextcloud40||Cy||Cole||||cy@home.example|cy@work.example||+44-20-7946-0001|"
                           "+44-7700-900001|||+44-20-7946-0002|"),
              std::string::npos)
        << rows[2];
    // A card named only by FN keeps the name.
    EXPECT_EQ(rows[3].rfind("nextcloud40||Dee Dunn||||||dee@example.org|", 0), 0u) << rows[3];
}

TEST_F(ContactsTest, ReportNamesTheCardsThatFailed) {
    // The file holds one readable card. Each failure names its card number, the line the card
    // starts on and, when known, the name.
    const ImportReport r = ImportVCardFile(table, Fixture("broken.vcf"));
    EXPECT_EQ(r.read, 1);
    ASSERT_EQ(r.failed.size(), 2u);
    EXPECT_EQ(r.failed[0].rfind("Card 2 (line 6): ", 0), 0u) << r.failed[0];
    EXPECT_EQ(r.failed[1].rfind("Card 3 (line 12) \"Fay Late\": ", 0), 0u) << r.failed[1];
    const std::string summary = ImportSummary(r);
    // The summary opens with the count sentence, then a blank line, then the list of failures.
    EXPECT_EQ(summary.rfind("1 contact was imported.\n\n2 cards could not be read:\nCard 2", 0), 0u) << summary;
    // Nothing in the file: nothing appended, the table stays empty.
    EXPECT_THROW(ImportVCardFile(table, root + "missing.vcf"), std::runtime_error);
    // The missing file appended nothing, so the one imported row remains.
    EXPECT_EQ(AllRecords().size(), 1u);
}

// A file without a card stops the import with the reason, naming the file;
// the table keeps what it had.
TEST_F(ContactsTest, AFileWithoutACardSaysWhyAndAddsNothing) {
    // One row goes in first, so the test can show that failed imports leave it in place.
    ImportVCardText(table, "BEGIN:VCARD\nFN:Kept\nEND:VCARD\n", "Contacts");
    struct Case {
        std::string data;
        const char* message;
    } cases[] = {
        {"", " holds no vCard: the file is empty."},
        {std::string("B\0\0\0E\0\0\0G\0\0\0I\0\0\0N\0\0\0", 20),
         " holds no vCard: its text is in no encoding the import reads (UTF-8, UTF-16 or a Windows code page)."},
        {"Name;Phone\r\nAnn Lee;555 0100\r\n", " holds no vCard: no line of it reads BEGIN:VCARD."},
    };
    const std::string path = root + "list.vcf";
    // Each file must throw a runtime_error whose text is the path followed by the reason.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Write(path, c.data);
        try {
            ImportVCardFile(table, path);
            ADD_FAILURE() << "imported";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), path + c.message);
        }
    }
    // Empty text with no file name throws as well.
    EXPECT_THROW(ImportVCardText(table, "", "Contacts"), std::runtime_error);
    EXPECT_EQ(AllRecords().size(), 1u);
}

TEST_F(ContactsTest, FolderIsTheFileName) {
    // Only the last ".vcf" is stripped. A bare ".vcf" has no name before it and stays whole, and
    // an empty path gives "Contacts".
    EXPECT_EQ(FolderOfFile("/home/ann/Friends.vcf"), "Friends");
    EXPECT_EQ(FolderOfFile("/home/ann/work.contacts.vcf"), "work.contacts");
    EXPECT_EQ(FolderOfFile("/home/ann/.vcf"), ".vcf");
    EXPECT_EQ(FolderOfFile(""), "Contacts");
    ImportVCardText(table, "BEGIN:VCARD\nFN:X\nEND:VCARD\n", "");
    table.First();
    // An empty folder name is stored as a null folder column, not an empty string.
    EXPECT_TRUE(table.Field(kFolderColumn).IsNull());
}

TEST_F(ContactsTest, RoundTripThroughTheTableLosesNothing) {
    for (const char* name : {"outlook21.vcf", "google30.vcf", "apple30.vcf", "nextcloud40.vcf"})
        ImportVCardFile(table, Fixture(name));
    // Everything is exported from the table built from the four fixture files, and that export is
    // then parsed back.
    const std::string first = ExportVCardText(table, AllRecords());

    // Everything the columns keep comes back as it went in.
    std::vector<vcard::Contact> in;
    for (const char* name : {"outlook21.vcf", "google30.vcf", "apple30.vcf", "nextcloud40.vcf"}) {
        std::ifstream f(Fixture(name), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        for (const auto& c : vcard::Parse(s.str()).contacts) in.push_back(c);
    }
    const vcard::ParseResult out = vcard::Parse(first);
    ASSERT_EQ(out.contacts.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        vcard::Contact want = in[i];
        // The columns are one line each; FN is made from the name parts.
        for (vcard::Address* a : {&want.home, &want.work, &want.other})
            a->street = StringReplaceAll(a->street, "\n", " ");
        // The work country's column holds 10 bytes.
        want.work.country = Utf8Truncate(want.work.country, 10);
        // A card with no given or family name, whose FN differs from its organization, is stored
        // with FN as the given name.
        if (want.family.empty() && want.given.empty() && want.formattedName != want.organization)
            want.given = want.formattedName;
        // FN is rebuilt with the old FN cleared, so DisplayName builds it from the name parts
        // alone.
        want.formattedName = vcard::DisplayName([&] {
            vcard::Contact c = want;
            c.formattedName.clear();
            return c;
        }());
        EXPECT_EQ(out.contacts[i], want) << vcard::DisplayName(want);
    }

    // A second trip through a new table changes nothing at all.
    xbase::Table second;
    for (const auto& t : xbase::PristineTables())
        if (t.alias == "addrbook") xbase::Table::Create(root + "second.dbf", t.def);
    second.Open(root + "second.dbf");
    // Importing the first export into a second table and exporting again must give byte-identical
    // text.
    ImportVCardText(second, first, "Contacts");
    std::vector<uint32_t> records;
    for (second.First(); !second.Eof(); second.Next()) records.push_back(second.RecNo());
    EXPECT_EQ(ExportVCardText(second, records), first);
}

TEST_F(ContactsTest, ExportWritesOnlyTheChosenRowsAndReplacesWhole) {
    ImportVCardFile(table, Fixture("google30.vcf"));
    ImportVCardFile(table, Fixture("apple30.vcf"));
    const std::vector<uint32_t> all = AllRecords();
    Write(root + "out.vcf", "old contents");
    // Export returns the number of cards written and replaces the old contents, so only the one
    // chosen card parses back.
    EXPECT_EQ(ExportVCardFile(table, {all[1]}, root + "out.vcf"), 1);
    const vcard::ParseResult r = vcard::Parse(Read(root + "out.vcf"));
    ASSERT_EQ(r.contacts.size(), 1u);
    EXPECT_EQ(r.contacts[0].formattedName, "Bo Berg");
    // A folder that does not exist makes the export throw.
    EXPECT_THROW(ExportVCardFile(table, all, root + "no/such/folder/out.vcf"), std::runtime_error);
}

TEST_F(ContactsTest, DisplayNameOfRecord) {
    ImportVCardFile(table, Fixture("outlook21.vcf"));
    table.First();
    // The display name joins title, given, middle and family names. A card with only a company
    // shows the company.
    EXPECT_EQ(DisplayNameOfRecord(table), "Herr J\xC3\xBCrgen Karl M\xC3\xBCller");
    table.Next();
    EXPECT_EQ(DisplayNameOfRecord(table), "Kellner & S\xC3\xB6hne");
}

}  // namespace contacts_test
}  // namespace telvo
