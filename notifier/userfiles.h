#pragma once
// TelvoPop's files in the user folder (and the message copies it hands to
// other programs). Two rules hold for all of them:
// - Something other than a file under one of the names (a pipe, a device,
//   a folder) is never opened: reading a pipe waits for a writer that may
//   never come, and replacing it would put a file in its place. Reads find
//   nothing there, writes are refused with a reason.
// - The files that hold a password, an address or a copy of a message are
//   the user's alone: made 0600, and one an older build left open to others
//   loses that when it is next written or when TelvoPop opens its folder.
//
//   TMemIniFile ini = ReadIni(iniName);   // empty when no file is there
//   ini.WriteString(...);
//   WriteIni(ini);                        // 0600, or throws with the reason

#include <string>
#include <vector>

#include "common/inifile.h"

namespace telvo::notifier {

// Why nothing can be read from or written to path as a file: empty when a
// file or nothing at all stands there.
std::string NotAFileReason(const std::string& path);

// The whole file into data. False when it is missing, unreadable or not a
// file; never waits on a pipe. why (when given) says what kept a file (or
// something else) standing under the name from being read: the system's
// words, or NotAFileReason's; empty when it was read or nothing is there.
bool ReadUserFile(const std::string& path, std::string& data, std::string* why = nullptr);
// The ini file's content (empty when ReadUserFile finds none), named path.
TMemIniFile ReadIni(const std::string& path, std::string* why = nullptr);

// Replaces path with data through a new file renamed over it. secret: the
// file is the user's alone. The owner can always read what was written.
// Throws std::runtime_error naming the file.
void WriteUserFile(const std::string& path, const std::string& data, bool secret = true);
void WriteIni(const TMemIniFile& ini, bool secret = true);
// Adds data at the end of path, a file for the user alone (a new one 0600,
// an older one loses what group and others had).
void AppendUserFile(const std::string& path, const std::string& data);

// TelvoPop's folder: made for the user alone when missing; an existing one,
// and the files in it that hold passwords, addresses or message copies (the
// settings, rules, rule log, lists, every account's viewed identifiers and
// the opened message), are taken from group and others. What another user
// owns, and volumes without modes, stay as they are.
void MakeUserFolderPrivate(const std::string& folder);
// Removes the new files that writes killed before their rename left beside
// TelvoPop's files (".TelvoPop.ini.XXXXXX" and the like). Only at start,
// while nothing of TelvoPop writes.
void RemoveLeftTemporaries(const std::string& folder);

}  // namespace telvo::notifier
