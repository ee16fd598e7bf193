#pragma once
// New mail for the user's mail program. Mail programs open an ".eml" file as
// a received message, read-only, so everything Telvo hands over as an
// unsent message (action addresses, the merge, resends, zipped files) goes
// to the composer through the launcher instead: recipients, subject, body
// and attachments.
//
//   platform::MailRequest mail;
//   mail.to = {contact.email};
//   mail.body = text;
//   if (!SendToComposer(mail, prompts)) ...;   // the user was told why
//
// Files handed over as attachments must outlive the call: the mail program
// reads them after the launcher returned. They live in mail folders of the
// private temporary folder until the next start sweeps them.

#include <string>

#include "organizer/prompts.h"
#include "platform/launcher.h"

namespace telvo {

// Why the composer may not get this mail (a line break in an address would
// let it add header lines of its own); empty when it may.
std::string MailProblem(const platform::MailRequest& mail);

// Hands the mail to the composer. A refused mail or a composer that could
// not be started is told through prompts; false then.
bool SendToComposer(const platform::MailRequest& mail, const UserPrompts& prompts = {});

// A new private folder for files a mail carries, in the temporary folder.
// Throws std::runtime_error when it cannot be made.
std::string NewMailFolder();
// Removes the mail folders an earlier run left.
void SweepMailFolders();

// A file name for an attachment that stays inside its folder: the last part
// of the name only, no control characters, never "." or "..", at most 200
// bytes (cut at a character boundary); "attachment" when nothing is left.
std::string SafeAttachmentName(const std::string& name);
// folder + a name made from name that no file in folder has yet.
std::string UniqueFileIn(const std::string& folder, const std::string& name);

}  // namespace telvo
