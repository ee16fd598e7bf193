#pragma once
// The feed component: owns one feed model and the XML document it is read
// from, picks the reader by the root element and runs it.

#include <functional>
#include <memory>
#include <string>

#include "model.h"
#include "xmldoc.h"

namespace telvo::feeds {

class FeedParser {
public:
    FeedParser();

    RSSChannel& Channel() { return *channel_; }
    const RSSChannel& Channel() const { return *channel_; }
    RSSItems& Items() { return *items_; }
    const RSSItems& Items() const { return *items_; }
    XmlDocument& XMLFile() { return *xmlFile_; }

    std::string Version = "2.0";
    XMLType Type = XMLType::xtRSS;
    static std::string FeedParserVersion() { return kFeedParserVersion; }

    // Fired after a successful parse.
    std::function<void(FeedParser&)> OnParseXML;

    // Replaces the document by a new, empty one.
    void NewDocument();
    // Loads the file (its own encoding honoured) and parses it. XML errors
    // propagate unchanged.
    void LoadFeedFile(const std::string& path);
    void LoadFeedData(std::string bytes);
    // Replaces the model, detects the format and runs its reader. Throws
    // FeedException, XmlError or ConversionError; the model then keeps what
    // was read.
    void ParseDocument();
    // Builds a document of the detected format from the model.
    void GenerateDocument();

private:
    std::unique_ptr<RSSChannel> channel_;
    std::unique_ptr<RSSItems> items_;
    std::unique_ptr<XmlDocument> xmlFile_;
};

// The format of a root element: "rdf:rdf", "rss" (iTunes when it carries an
// attribute named exactly "itunes"), "feed"; anything else throws
// FeedException "unkown format: " + the name as written.
XMLType DetectFormat(pugi::xml_node root);

}  // namespace telvo::feeds
