#pragma once
// vCard files: reading versions 2.1, 3.0 and 4.0 as address books write
// them (folded lines, quoted-printable, CHARSET parameters, property
// groups, types written as bare words, TYPE lists or quoted lists, "tel:"
// addresses) and writing version 3.0.
//
//   vcard::ParseResult r = vcard::Parse(fileText);
//   for (const auto& c : r.contacts) ...;           // the cards read
//   for (const auto& p : r.problems) ...;           // the cards that failed
//   std::string out = vcard::Write(r.contacts[0]);  // one 3.0 card
//
// Only the values an address book row keeps are read; photos, keys and
// unknown properties are passed over.

#include <string>
#include <string_view>
#include <vector>

namespace telvo::vcard {

struct Address {
    std::string poBox, extended, street, locality, region, postalCode, country;
    bool Empty() const;
    bool operator==(const Address&) const = default;
};

struct Contact {
    std::string formattedName;  // FN
    std::string family, given, additional, prefix, suffix;  // N
    std::string organization, unit, subUnit;  // ORG
    std::string title;
    std::vector<std::string> emails;  // the preferred one first
    std::string workPhone, homePhone, mobile, pager, homeFax, workFax;
    std::vector<std::string> otherPhones;  // voice numbers of no other kind
    Address home, work, other;
    std::string url;
    int birthYear = 0, birthMonth = 0, birthDay = 0;  // 0: none
    std::string note;

    bool operator==(const Contact&) const = default;
};

// The name a list shows: FN, else the name parts, else the organisation,
// else the first e-mail address.
std::string DisplayName(const Contact& contact);
// The name parts joined: prefix, given, additional, family, suffix.
std::string ComposedName(const Contact& contact);

struct Problem {
    int card = 0;   // 1-based, in file order
    int line = 0;   // where the card begins
    std::string name;    // what the card calls itself, when it says
    std::string reason;
};

struct ParseResult {
    std::vector<Contact> contacts;
    std::vector<Problem> problems;
    // Why the text holds no card at all, when it holds none.
    std::string unreadable;
};

// The text is UTF-16 (with a BOM or without), else UTF-8. Values that are
// no UTF-8 and name no CHARSET are in one code page for the whole text, the
// one libuchardet finds over them all, Windows-1252 when it finds no
// non-Latin one. A card whose END:VCARD is missing before the next
// BEGIN:VCARD ends there; cards cut off at the end of the text, or holding
// no name, organisation, address or number, are reported as problems and
// left out. Of several FN or N values the most preferred (PREF) is taken,
// else the first.
ParseResult Parse(std::string_view text);

// One card as vCard 3.0 with CR LF line ends, lines folded at 75 octets.
std::string Write(const Contact& contact);

// vCard 3.0 text escaping (backslash, comma, semicolon, line breaks).
std::string EscapeText(std::string_view text);

}  // namespace telvo::vcard
