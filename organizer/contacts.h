#pragma once
// The contacts of the address-book table "addrbook": vCard import and
// export, and the values the contacts list, the merge and the dialer read.
//
// Columns a contact fills:
//
//   N family, given, additional, prefix   SURNAME, NAME, MIDDLENAME, MR_MS
//   ORG name, unit, sub-unit              COMPANY, DEPARTMENT, DIVISION
//   TITLE                                  TITLE
//   EMAIL (the preferred first)            EMAIL, EMAIL2, EMAIL3
//   TEL work, home, cell, pager            BUSPHONE, HOME_PHONE, MOBILPHONE, PAGER
//   TEL home fax, work fax                 FAX, BUSFAX
//   TEL of no other kind                   PHONE, ALTPHONE
//   ADR home (PO box, extended, street, locality, region, code, country)
//                                          ADDR3, ADDR2, ADDR1, CITY, STATE, ZIP, COUNTRY
//   ADR work                               BUSADDR3, BUSADDR2, BUSADDR1, BUSCITY, BUSSTATE, BUSZIP, BUSCOUNTRY
//   ADR other                              ALTADDR2, ALTADDR1, ALTCITY, ALTSTATE, ALTZIP, ALTCOUNTRY
//   URL, BDAY, NOTE                        URL, BIRTHDAY, CUSTNOTES
//
// The list's "Folder" is OWNER: the name of the file a contact was imported
// from; rows without one show under "Contacts". The table has no column for
// a display name or a name suffix: the list shows the name parts joined (a
// card whose only name is FN keeps it as NAME), and export writes FN from
// them. Texts longer than their column are cut at a character boundary.

#include <cstdint>
#include <string>
#include <vector>

#include "vcard.h"
#include "xbase/xbase.h"

namespace telvo {

inline constexpr const char* kDefaultContactsFolder = "Contacts";
// The column that holds the list's "Folder".
inline constexpr const char* kFolderColumn = "OWNER";

// The current record as a contact (what the columns above keep).
vcard::Contact ReadContact(xbase::Table& table);
// Appends one record for the contact; folder goes to OWNER. key is the
// record's UNIQUE_ID.
void AppendContact(xbase::Table& table, const vcard::Contact& contact, const std::string& folder,
                   const std::string& key);

// The list's display name of the current record: the name parts, else the
// company, else the e-mail address.
std::string DisplayNameOfRecord(xbase::Table& table);

struct ImportReport {
    int read = 0;                       // contacts appended
    std::vector<std::string> failed;    // one line per card that was left out
};

// The folder a file's contacts are listed under: its name without the
// extension, else "Contacts".
std::string FolderOfFile(const std::string& path);

// Reads a vCard file (2.1, 3.0 and 4.0, up to kMaxVCardFile bytes) and
// appends its contacts to the table. Throws std::runtime_error when the
// file cannot be read or holds no card at all (saying why), and xbase::Error
// when the table refuses a record (the records appended before stay).
inline constexpr size_t kMaxVCardFile = 256u << 20;
ImportReport ImportVCardFile(xbase::Table& table, const std::string& path);
ImportReport ImportVCardText(xbase::Table& table, const std::string& text, const std::string& folder);

// Writes the records (physical record numbers) as vCard 3.0 to path,
// replacing it only once the new file is complete. Answers the cards
// written.
int ExportVCardFile(xbase::Table& table, const std::vector<uint32_t>& records, const std::string& path);
std::string ExportVCardText(xbase::Table& table, const std::vector<uint32_t>& records);

// The import's summary for the user.
std::string ImportSummary(const ImportReport& report);

}  // namespace telvo
