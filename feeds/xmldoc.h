#pragma once
// The XML layer the feed readers stand on: a pugixml document loaded in the
// encoding the file declares, with the lookups and value reads the readers
// rely on. Absent children and attributes are never added to the document:
// they come back as null handles, and a null handle reads as empty.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace telvo::feeds {

// Malformed XML, an unknown encoding, or a value that is not one text node.
class XmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An empty value or a malformed number where the reader needs one.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class XmlDocument {
public:
    // Parses bytes in the encoding given by the BOM or the declaration
    // (UTF-8/16/32 natively, other charsets converted). Throws XmlError.
    void LoadFromBytes(std::string bytes);
    void LoadFromFile(const std::string& path);
    // An empty document with no root.
    void Clear();
    bool Active() const { return active_; }
    void SetActive(bool active);

    pugi::xml_node DocumentElement() const { return doc_.document_element(); }
    pugi::xml_document& Doc() { return doc_; }
    // UTF-8 text of the document, indented.
    std::string SaveToString() const;

private:
    using ParseBufferRef = void*;
    void LoadBuffer(ParseBufferRef buffer);

    pugi::xml_document doc_;
    bool active_ = true;
};

// Converts bytes declared in charset to UTF-8. Windows-1252 is used for the
// Latin-1 and ASCII labels, as browsers do. Throws XmlError for an unknown
// charset.
std::string ConvertToUtf8(std::string_view bytes, std::string_view charset);
// Decodes enough of a document's start to read its first line as UTF-8
// (BOM or UTF-16 byte patterns honoured; other bytes passed through).
std::string FirstLineAsUtf8(std::string_view bytes);

// The part of a qualified name after the prefix.
std::string_view LocalName(std::string_view qualifiedName);
// The first child, in document order, whose qualified name is name or,
// failing that for that child, whose local name is name.
pugi::xml_node FindChild(pugi::xml_node parent, std::string_view name);
pugi::xml_attribute FindAttribute(pugi::xml_node node, std::string_view name);
bool HasChild(pugi::xml_node parent, std::string_view name);
// Child nodes (text, CDATA and elements). A document keeps an element's
// leading text as the element's own value (pugixml's embedded text); these
// count it as the first child node.
size_t ChildCount(pugi::xml_node node);
bool HasChildNodes(pugi::xml_node node);
bool HasEmbeddedText(pugi::xml_node node);

// The value of a node: a text or CDATA node gives its text; an element
// gives the text of its only child when that is text or CDATA, nothing when
// it has no children, and throws XmlError for any other content. A null
// handle gives nothing.
std::optional<std::string> NodeValue(pugi::xml_node node);

// The reading ways of the feed readers.
std::string ReadText(pugi::xml_node node);                    // empty throws
std::optional<std::string> ReadTextIfAny(pugi::xml_node node);  // empty gives nothing
std::optional<std::string> ReadFirstChild(pugi::xml_node node);
int ReadInteger(pugi::xml_node node);
std::string ReadText(pugi::xml_attribute attr);  // absent or empty throws
int ReadInteger(pugi::xml_attribute attr);
// Whole decimal integer with optional sign and surrounding blanks.
std::optional<int> ParseDecimal(std::string_view text);

}  // namespace telvo::feeds
