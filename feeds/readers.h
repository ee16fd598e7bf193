#pragma once
// The four feed readers over one model, and what they share.

#include <string>
#include <string_view>

#include "feedparser.h"

namespace telvo::feeds {

class SimpleParserBase {
public:
    explicit SimpleParserBase(FeedParser& feed) : feed_(feed) {}
    virtual ~SimpleParserBase() = default;
    // Builds an XML document from the model.
    virtual void Generate() = 0;
    // Reads the component's document into its (new, empty) model.
    virtual void Parse() = 0;

protected:
    FeedParser& feed_;
};

class SimpleParserRSS : public SimpleParserBase {
public:
    using SimpleParserBase::SimpleParserBase;
    void Generate() override;
    void Parse() override;
};

class SimpleParserRDF : public SimpleParserBase {
public:
    using SimpleParserBase::SimpleParserBase;
    void Generate() override;
    void Parse() override;
};

class SimpleParserAtom : public SimpleParserBase {
public:
    using SimpleParserBase::SimpleParserBase;
    void Generate() override;
    void Parse() override;
    void ReadAtomHeader(pugi::xml_node header);
};

class SimpleParseriTunes : public SimpleParserBase {
public:
    using SimpleParserBase::SimpleParserBase;
    void Generate() override;
    void Parse() override;
};

// Shared reader routines.
void ReadSkipHours(pugi::xml_node element, FeedParser& feed);
void ReadSkipDays(pugi::xml_node element, FeedParser& feed);
// The text itself when keepAsIs, else its base64 (MIME) decoding.
std::string DecodeContent(bool keepAsIs, std::string_view text);
// MIME base64: characters outside the alphabet are skipped, decoding stops
// at "=".
std::string DecodeBase64(std::string_view text);
// Throws FeedException "Required Field Missing. Field: " + path.
[[noreturn]] void RequiredFieldMissing(std::string_view path);

}  // namespace telvo::feeds
