#include "feedparser.h"

#include "common/text.h"
#include "readers.h"

namespace telvo::feeds {

namespace {

std::unique_ptr<SimpleParserBase> MakeReader(XMLType type, FeedParser& feed) {
    switch (type) {
        case XMLType::xtRDF: return std::make_unique<SimpleParserRDF>(feed);
        case XMLType::xtAtom: return std::make_unique<SimpleParserAtom>(feed);
        case XMLType::xtiTunes: return std::make_unique<SimpleParseriTunes>(feed);
        case XMLType::xtRSS: break;
    }
    return std::make_unique<SimpleParserRSS>(feed);
}

}  // namespace

FeedParser::FeedParser()
    : channel_(std::make_unique<RSSChannel>()),
      items_(std::make_unique<RSSItems>()),
      xmlFile_(std::make_unique<XmlDocument>()) {}

void FeedParser::NewDocument() { xmlFile_ = std::make_unique<XmlDocument>(); }

void FeedParser::LoadFeedFile(const std::string& path) {
    NewDocument();
    xmlFile_->LoadFromFile(path);
    ParseDocument();
}

void FeedParser::LoadFeedData(std::string bytes) {
    NewDocument();
    xmlFile_->LoadFromBytes(std::move(bytes));
    ParseDocument();
}

XMLType DetectFormat(pugi::xml_node root) {
    std::string name = LowerCase(root.name());
    if (name == "rdf:rdf") return XMLType::xtRDF;
    if (name == "feed") return XMLType::xtAtom;
    if (name == "rss") {
        for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute())
            if (std::string_view(a.name()) == "itunes") return XMLType::xtiTunes;
        return XMLType::xtRSS;
    }
    throw FeedException(std::string(kUnknownFormat) + root.name());
}

void FeedParser::ParseDocument() {
    channel_ = std::make_unique<RSSChannel>();
    items_ = std::make_unique<RSSItems>();
    pugi::xml_node root = xmlFile_->DocumentElement();
    Type = DetectFormat(root);
    if (pugi::xml_attribute version = root.attribute("version")) Version = version.value();
    MakeReader(Type, *this)->Parse();
    if (OnParseXML) OnParseXML(*this);
}

void FeedParser::GenerateDocument() { MakeReader(Type, *this)->Generate(); }

}  // namespace telvo::feeds
