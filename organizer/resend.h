#pragma once
// Sending a sent message again: the mail program hands the message over as
// its source text, or a file manager as an ".eml" file. The message is read
// with GMime, and its To, Cc, subject, text body and attachments go to the
// composer as a new message. Attachments are written to a private mail
// folder first, which stays until the next start.
//
//   auto mail = ReadSentMail(text, NewMailFolder());
//   if (mail) { AppendSignature(mail->body, sig); SendToComposer(*mail); }

#include <optional>
#include <string>

#include "organizer/prompts.h"
#include "platform/launcher.h"

namespace telvo {

// The new message made from a message's source. Text without any header
// becomes the body as it is. Attachments are saved in attachmentFolder
// (which must exist) under their own names made safe; nullopt when the
// source is empty or an attachment cannot be written.
std::optional<platform::MailRequest> ReadSentMail(const std::string& source,
                                                  const std::string& attachmentFolder);

// Adds the signature after an empty line.
void AppendSignature(std::string& body, const std::string& signature);

// The largest message file a drop reads.
inline constexpr size_t kMaxDroppedMessage = 64u << 20;

// Resends a dropped message's source (or the ".eml" file at path when
// fromFile): a new mail folder, the mail read, the signature when asked,
// the composer. Failures are told through prompts; true when the composer
// got the mail.
bool ResendMessage(const std::string& sourceOrPath, bool fromFile, bool addSignature,
                   const std::string& signature, const UserPrompts& prompts = {});

}  // namespace telvo
