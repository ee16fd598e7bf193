#pragma once
// One message header (and optionally body) parsed into the fields the
// notifier shows and its rules look at. Texts end as UTF-8.

#include <functional>
#include <stdexcept>
#include <string>

#include "common/datetime.h"
#include "notifier/model.h"

namespace telvo::notifier {

struct ParsedMessage {
    std::string FromText;     // whole sender text, name and address
    std::string FromName;     // display name, may be empty
    std::string FromAddress;  // first sender address
    std::string ToRaw;        // "To" header as written (unfolded, decoded)
    std::string MailTo;       // recipient addresses, ", " separated
    std::string CC;           // Cc addresses, ", " separated
    std::string ReplyTo;      // first Reply-To address
    std::string Subject;
    std::string RawDate;      // "Date" header as written
    TDateTime Date = 0;       // local time; 0 when unreadable
    std::string MessageID;
    TMessagePriority Priority = mpNormal;
    bool HasAttachment = false;
    std::string Header;  // header lines as fetched
    std::string Body;    // body lines when fetched
};

class MessageParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws MessageParseError when the text cannot be read as a message.
ParsedMessage ParseMessage(const std::string& header, const std::string& body);

// A whole fetched message (the preview's road): header and, unless
// headerOnly, body; progress receives the bytes read.
ParsedMessage ProcessMessage(const std::string& text, bool headerOnly,
                             const std::function<void(int)>& progress = {});

// A date header read as RFC 2822 text and converted to local time; 0 when
// unreadable.
TDateTime ParseMailDate(const std::string& text);

// Splits fetched text at the first empty line: header lines (blank lines
// removed) and the rest.
void SplitHeaderBody(const std::string& text, bool withBody, std::string& header,
                     std::string& body);

}  // namespace telvo::notifier
