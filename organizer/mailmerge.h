#pragma once
// The mail merge: a plain-text merge file filled for each chosen contact
// and handed to the mail program, one new message per contact.
//
// Merge fields are names between « and » ("«FirstName»", any letter case):
// FirstName, LastName, Email, Title, Company and Date. Each line holding
// both marks is filled in one pass, so a contact's value that itself looks
// like a field is never filled again.
//
//   MergeSettings s{.mergeFile = path, .today = Today()};
//   MergeContacts(selectedContacts, s);   // asks before opening more than 10

#include <string>
#include <vector>

#include "common/datetime.h"
#include "organizer/prompts.h"

namespace telvo {

struct MergeContact {
    std::string firstName;
    std::string lastName;
    std::string email;
    std::string title;
    std::string company;
    std::string displayName;  // names the contact in messages
};

// One line filled for the contact (fields replaced in one pass; unknown
// names stay as they are). «Date» is today as "d mmmm yyyy".
std::string FillMergeFields(const std::string& line, const MergeContact& contact, TDateTime today);

// The merge file's text for the contact: lines holding both « and » filled,
// the others as they are; lines end with "\n". Without a contact the text
// stays unfilled.
std::string MergeText(const std::string& fileText, const MergeContact* contact, TDateTime today);

// A merge file's text in UTF-8: files that are not valid UTF-8 are read as
// Windows-1252 (where « and » are single bytes). Throws std::runtime_error
// when the file cannot be read.
std::string ReadMergeFile(const std::string& path);

struct MergeSettings {
    std::string mergeFile;  // empty: no merge file
    bool addSignature = false;
    std::string signature;
    TDateTime today = 0;
};

inline constexpr size_t kMergeAskAbove = 10;

// Composes one message per contact in order (one without recipient when
// there is none) and hands each to the mail program. Refused, told through
// prompts, when the merge file is missing or unreadable or a contact's
// address holds a line break; asks prompts first when more than 10 messages
// would open. Answers the number of messages handed on.
int MergeContacts(const std::vector<MergeContact>& contacts, const MergeSettings& settings,
                  const UserPrompts& prompts = {});

}  // namespace telvo
