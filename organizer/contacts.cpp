/*
 * Moves contacts between an address-book table and vCard text. Columns resolves every needed field
 * index once; Read turns the current record into a vcard::Contact, and Append writes a contact as
 * a new posted record, both through Get and Set, which trim on reading and flatten line breaks on
 * writing. Imports parse the text, list the cards that failed, then append each parsed contact
 * with a key from KeySource, which avoids the table's existing keys and those made earlier in the
 * same run. Exports move to each requested record in turn and join the written cards.
 */
#include "contacts.h"

#include <chrono>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

#include "common/datetime.h"
#include "common/text.h"
#include "platform/folders.h"
#include "utils.h"

namespace telvo {

namespace {

// Column indexes, looked up once per pass rather than by name per value.
struct Columns {
    int surname, name, middle, mrMs, company, department, division, title;
    int email[3];
    int busPhone, homePhone, mobile, pager, fax, busFax, phone, altPhone;
    int addr1, addr2, addr3, city, state, zip, country;
    int busAddr1, busAddr2, busAddr3, busCity, busState, busZip, busCountry;
    int altAddr1, altAddr2, altCity, altState, altZip, altCountry;
    int url, birthday, notes, owner, uniqueId, del, dirty, ctime, mtime;

    // Throws xbase::Error naming the first missing column, so a table lacking any of them is
    // refused before anything is read or written.
    explicit Columns(const xbase::Table& t) {
        auto f = [&](const char* n) {
            const int i = t.FieldIndex(n);
            if (i < 0) throw xbase::Error(t.Path() + ": the address book has no column " + n);
            return i;
        };
        surname = f("SURNAME"), name = f("NAME"), middle = f("MIDDLENAME"), mrMs = f("MR_MS");
        company = f("COMPANY"), department = f("DEPARTMENT"), division = f("DIVISION"), title = f("TITLE");
        email[0] = f("EMAIL"), email[1] = f("EMAIL2"), email[2] = f("EMAIL3");
        busPhone = f("BUSPHONE"), homePhone = f("HOME_PHONE"), mobile = f("MOBILPHONE"), pager = f("PAGER");
        fax = f("FAX"), busFax = f("BUSFAX"), phone = f("PHONE"), altPhone = f("ALTPHONE");
        addr1 = f("ADDR1"), addr2 = f("ADDR2"), addr3 = f("ADDR3"), city = f("CITY"), state = f("STATE");
        zip = f("ZIP"), country = f("COUNTRY");
        busAddr1 = f("BUSADDR1"), busAddr2 = f("BUSADDR2"), busAddr3 = f("BUSADDR3"), busCity = f("BUSCITY");
        busState = f("BUSSTATE"), busZip = f("BUSZIP"), busCountry = f("BUSCOUNTRY");
        altAddr1 = f("ALTADDR1"), altAddr2 = f("ALTADDR2"), altCity = f("ALTCITY"), altState = f("ALTSTATE");
        altZip = f("ALTZIP"), altCountry = f("ALTCOUNTRY");
        url = f("URL"), birthday = f("BIRTHDAY"), notes = f("CUSTNOTES"), owner = f(kFolderColumn);
        uniqueId = f("UNIQUE_ID"), del = f("DEL"), dirty = f("DIRTY"), ctime = f("CTIME"), mtime = f("MTIME");
    }
};

std::string Get(xbase::Table& t, int field) {
    xbase::FieldRef ref = t.Field(field);
    // A null field reads as empty text and every value is trimmed, so blank-padded columns come
    // back without padding.
    return ref.IsNull() ? std::string() : Trim(ref.AsString());
}

void Set(xbase::Table& t, int field, const std::string& value) {
    // Line breaks have no place in a one-line column.
    if (value.find_first_of("\r\n") != std::string::npos) {
        // Each CR and each LF becomes one space, so "a\r\nb" is stored as "a  b".
        std::string flat = StringReplaceAll(StringReplaceAll(value, "\r", " "), "\n", " ");
        if (!flat.empty()) t.Field(field).SetString(flat);
        return;
    }
    // Empty values are not written, leaving the field as Append left it on the new record.
    if (!value.empty()) t.Field(field).SetString(value);
}

vcard::Contact Read(xbase::Table& t, const Columns& k) {
    vcard::Contact c;
    c.family = Get(t, k.surname);
    c.given = Get(t, k.name);
    c.additional = Get(t, k.middle);
    c.prefix = Get(t, k.mrMs);
    c.organization = Get(t, k.company);
    c.unit = Get(t, k.department);
    c.subUnit = Get(t, k.division);
    c.title = Get(t, k.title);
    // Blank email columns are skipped, so an address only in EMAIL2 becomes the first email.
    for (int e : k.email) {
        std::string v = Get(t, e);
        if (!v.empty()) c.emails.push_back(std::move(v));
    }
    c.workPhone = Get(t, k.busPhone);
    c.homePhone = Get(t, k.homePhone);
    c.mobile = Get(t, k.mobile);
    c.pager = Get(t, k.pager);
    c.homeFax = Get(t, k.fax);
    c.workFax = Get(t, k.busFax);
    for (int p : {k.phone, k.altPhone}) {
        std::string v = Get(t, p);
        if (!v.empty()) c.otherPhones.push_back(std::move(v));
    }
    // ADDR3, ADDR2 and ADDR1 fill the post-office box, extended and street members in that order,
    // matching how Append stores them.
    c.home = {Get(t, k.addr3), Get(t, k.addr2), Get(t, k.addr1), Get(t, k.city),
              Get(t, k.state), Get(t, k.zip), Get(t, k.country)};
    c.work = {Get(t, k.busAddr3), Get(t, k.busAddr2), Get(t, k.busAddr1), Get(t, k.busCity),
              Get(t, k.busState), Get(t, k.busZip), Get(t, k.busCountry)};
    // The post-office box of the other address is always empty here; a box Append folded into
    // ALTADDR1 reads back as part of the street.
    c.other = {"", Get(t, k.altAddr2), Get(t, k.altAddr1), Get(t, k.altCity),
               Get(t, k.altState), Get(t, k.altZip), Get(t, k.altCountry)};
    c.url = Get(t, k.url);
    xbase::FieldRef bday = t.Field(k.birthday);
    // Only a positive date is decoded; a null or zero birthday leaves the birth fields as the
    // contact was created.
    if (!bday.IsNull() && bday.AsDateTime() > 0) {
        DecodeDate(bday.AsDateTime(), c.birthYear, c.birthMonth, c.birthDay);
    }
    xbase::FieldRef notes = t.Field(k.notes);
    // Notes come back as stored, not trimmed like the other columns.
    if (!notes.IsNull()) c.note = notes.AsString();
    return c;
}

void Append(xbase::Table& t, const Columns& k, const vcard::Contact& c, const std::string& folder,
            const std::string& key) {
    // Append opens a new record and Post at the end stores it; each contact is posted on its own.
    t.Append();
    t.Field(k.uniqueId).SetString(key);
    t.Field(k.del).SetBoolean(false);
    t.Field(k.dirty).SetBoolean(false);
    // Creation and modification times get the same moment.
    const TDateTime now = Now();
    t.Field(k.ctime).SetDateTime(now);
    t.Field(k.mtime).SetDateTime(now);
    Set(t, k.owner, folder);
    std::string given = c.given;
    // A card named only by FN (vCard 4.0 allows it) keeps that name.
    if (c.family.empty() && c.given.empty() && c.additional.empty() && c.prefix.empty() &&
        !c.formattedName.empty() && c.formattedName != c.organization)
        given = c.formattedName;
    Set(t, k.surname, c.family);
    Set(t, k.name, given);
    Set(t, k.middle, c.additional);
    Set(t, k.mrMs, c.prefix);
    Set(t, k.company, c.organization);
    Set(t, k.department, c.unit);
    Set(t, k.division, c.subUnit);
    Set(t, k.title, c.title);
    // Only the first three emails fit; further ones are not stored.
    for (size_t i = 0; i < c.emails.size() && i < 3; ++i) Set(t, k.email[i], c.emails[i]);
    Set(t, k.busPhone, c.workPhone);
    Set(t, k.homePhone, c.homePhone);
    Set(t, k.mobile, c.mobile);
    Set(t, k.pager, c.pager);
    Set(t, k.fax, c.homeFax);
    Set(t, k.busFax, c.workFax);
    // The first two other phones go to PHONE and ALTPHONE; the rest are not stored.
    if (!c.otherPhones.empty()) Set(t, k.phone, c.otherPhones[0]);
    if (c.otherPhones.size() > 1) Set(t, k.altPhone, c.otherPhones[1]);
    Set(t, k.addr1, c.home.street);
    Set(t, k.addr2, c.home.extended);
    Set(t, k.addr3, c.home.poBox);
    Set(t, k.city, c.home.locality);
    Set(t, k.state, c.home.region);
    Set(t, k.zip, c.home.postalCode);
    Set(t, k.country, c.home.country);
    Set(t, k.busAddr1, c.work.street);
    Set(t, k.busAddr2, c.work.extended);
    Set(t, k.busAddr3, c.work.poBox);
    Set(t, k.busCity, c.work.locality);
    Set(t, k.busState, c.work.region);
    Set(t, k.busZip, c.work.postalCode);
    Set(t, k.busCountry, c.work.country);
    // The other address has no post-office-box column; it rides with the street.
    std::string altStreet = c.other.street;
    // Box "PO Box 7" with street "Main St 1" gives "PO Box 7, Main St 1"; a box alone is stored as
    // the street.
    if (!c.other.poBox.empty()) altStreet = altStreet.empty() ? c.other.poBox : c.other.poBox + ", " + altStreet;
    Set(t, k.altAddr1, altStreet);
    Set(t, k.altAddr2, c.other.extended);
    Set(t, k.altCity, c.other.locality);
    Set(t, k.altState, c.other.region);
    Set(t, k.altZip, c.other.postalCode);
    Set(t, k.altCountry, c.other.country);
    Set(t, k.url, c.url);
    if (c.birthYear > 0) {
        TDateTime d = 0;
        // An impossible date such as month 13 fails TryEncodeDate, and the birthday column stays
        // unset.
        if (TryEncodeDate(c.birthYear, c.birthMonth, c.birthDay, d)) t.Field(k.birthday).SetDateTime(d);
    }
    if (!c.note.empty()) t.Field(k.notes).SetString(c.note);
    t.Post();
}

// Keys no record of the table has; another instance may append at the same
// time, so the table's own keys are read once and this run's are kept.
class KeySource {
public:
    // Reads the keys through a separate xbase::Table object on the same path, so the caller's
    // table is not used for the scan.
    explicit KeySource(const xbase::Table& table) {
        try {
            xbase::Table peek;
            peek.Open(table.Path(), true, true);
            const int field = peek.FieldIndex("UNIQUE_ID");
            // A table without UNIQUE_ID contributes no keys.
            if (field >= 0)
                for (peek.First(); !peek.Eof(); peek.Next()) used_.insert(peek.Field(field).AsString());
        } catch (const xbase::Error&) {
            // without a readable copy only this run's keys are checked
        }
    }
    std::string Next() {
        for (int tries = 0;; ++tries) {
            try {
                // NewUniqueId gets a predicate reporting keys already seen; the key is recorded
                // before it is returned, so the same source never hands it out twice.
                std::string key = NewUniqueId([this](const std::string& k) { return used_.count(k) > 0; });
                used_.insert(key);
                return key;
            } catch (const std::runtime_error&) {
                // Every key of this millisecond is taken: the next one has new keys.
                if (tries > 100) throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

private:
    std::set<std::string> used_;
};

}  // namespace

// Columns are resolved on each call; loops over many records use Read with one Columns instead.
vcard::Contact ReadContact(xbase::Table& table) { return Read(table, Columns(table)); }

void AppendContact(xbase::Table& table, const vcard::Contact& contact, const std::string& folder,
                   const std::string& key) {
    Append(table, Columns(table), contact, folder, key);
}

std::string DisplayNameOfRecord(xbase::Table& table) {
    vcard::Contact c;
    // Unlike Columns, a missing column reads as empty here instead of throwing.
    auto get = [&](const char* name) {
        const int i = table.FieldIndex(name);
        return i < 0 ? std::string() : Get(table, i);
    };
    c.prefix = get("MR_MS");
    c.given = get("NAME");
    c.additional = get("MIDDLENAME");
    c.family = get("SURNAME");
    c.organization = get("COMPANY");
    const std::string email = get("EMAIL");
    if (!email.empty()) c.emails.push_back(email);
    // Only the name parts, company and first email are filled, as DisplayName is given them.
    return vcard::DisplayName(c);
}

std::string FolderOfFile(const std::string& path) {
    std::string name = ExtractFileName(path);
    // Only the last extension is cut, and a dot at the start is kept: "Friends.vcf" gives
    // "Friends", ".vcf" stays ".vcf".
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    name = Trim(name);
    // A name that trims to nothing falls back to kDefaultContactsFolder.
    return name.empty() ? std::string(kDefaultContactsFolder) : name;
}

namespace {

// source names the text in the message of a text without a card.
ImportReport ImportParsed(xbase::Table& table, const vcard::ParseResult& parsed, const std::string& folder,
                          const std::string& source) {
    // Text with no readable card throws before anything is appended.
    if (!parsed.unreadable.empty()) throw std::runtime_error(source + " holds no vCard: " + parsed.unreadable + ".");
    ImportReport report;
    for (const vcard::Problem& p : parsed.problems) {
        std::string line = "Card " + std::to_string(p.card) + " (line " + std::to_string(p.line) + ")";
        if (!p.name.empty()) line += " \"" + p.name + "\"";
        report.failed.push_back(line + ": " + p.reason);
    }
    // With no contacts the columns and keys are never read, so failures alone still produce a
    // report.
    if (parsed.contacts.empty()) return report;
    // Columns and KeySource are set up before the first append, so a missing column throws with
    // nothing written; a failure later leaves the records already posted.
    const Columns columns(table);
    KeySource keys(table);
    for (const vcard::Contact& c : parsed.contacts) {
        Append(table, columns, c, folder, keys.Next());
        ++report.read;
    }
    return report;
}

}  // namespace

ImportReport ImportVCardText(xbase::Table& table, const std::string& text, const std::string& folder) {
    return ImportParsed(table, vcard::Parse(text), folder, "The text");
}

ImportReport ImportVCardFile(xbase::Table& table, const std::string& path) {
    struct stat st {};
    // The size limit applies only when stat succeeds; an unreadable path is left to ReadFile.
    if (::stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > kMaxVCardFile)
        throw std::runtime_error(path + " is too large for an address book file.");
    // The folder comes from the file name, and the path names the source in error messages.
    return ImportParsed(table, vcard::Parse(platform::ReadFile(path)), FolderOfFile(path), path);
}

std::string ExportVCardText(xbase::Table& table, const std::vector<uint32_t>& records) {
    const Columns columns(table);
    std::string out;
    for (uint32_t recno : records) {
        // Records are written in the given order, and the table is left on the last one.
        table.Go(recno);
        out += vcard::Write(Read(table, columns));
    }
    return out;
}

int ExportVCardFile(xbase::Table& table, const std::vector<uint32_t>& records, const std::string& path) {
    platform::WriteFileAtomic(path, ExportVCardText(table, records));
    // Returns the number of records asked for, once the file is written.
    return static_cast<int>(records.size());
}

std::string ImportSummary(const ImportReport& report) {
    // Singular only for exactly one: 0 reads "0 contacts were imported."
    std::string text = std::to_string(report.read) + (report.read == 1 ? " contact was" : " contacts were") +
                       " imported.";
    if (!report.failed.empty()) {
        text += "\n\n" + std::to_string(report.failed.size()) +
                (report.failed.size() == 1 ? " card could not be read:" : " cards could not be read:");
        // At most 20 failures are listed: with 25, the text shows 20 lines then "... and 5 more".
        const size_t shown = std::min<size_t>(report.failed.size(), 20);
        for (size_t i = 0; i < shown; ++i) text += "\n" + report.failed[i];
        if (report.failed.size() > shown)
            text += "\n... and " + std::to_string(report.failed.size() - shown) + " more";
    }
    return text;
}

}  // namespace telvo
