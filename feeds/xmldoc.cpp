/*
 * Loads feed bytes into a pugixml document, picking the encoding from a byte-order mark, the byte
 * pattern of an undeclared UTF-16/32 start, or the XML declaration. Charsets other than
 * UTF-8/16/32 are converted to UTF-8 before parsing, Windows-1252 and its aliases by a built-in
 * table and everything else through iconv. The bytes sit in a buffer from pugixml's own allocator,
 * which the document takes over for in-place parsing. The lookup helpers match a child or
 * attribute by its qualified or local name. The value readers treat pugixml's embedded leading
 * text as an element's first child node.
 */
#include "xmldoc.h"

#include <iconv.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "common/text.h"

namespace telvo::feeds {

namespace {

// Windows-1252 bytes 0x80..0x9F; the five undefined ones keep their C1 code.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};


// Only A to Z change, so bytes of 0x80 and above pass through untouched.
std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Each label here is decoded with the Windows-1252 table; the caller must pass it already
// lower-cased.
bool IsCp1252Label(const std::string& cs) {
    static const char* const kLabels[] = {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1",
                                          "l1",         "us-ascii",  "ascii",      "windows-1252",
                                          "cp1252",     "x-cp1252",  "ansi_x3.4-1968"};
    for (const char* label : kLabels)
        if (cs == label) return true;
    return false;
}

// An empty label counts as UTF-8; that is what DeclaredCharset returns when there is no
// declaration.
bool IsUtf8Label(const std::string& cs) { return cs.empty() || cs == "utf-8" || cs == "utf8"; }

bool IsUtf16Label(const std::string& cs) {
    return cs == "utf-16" || cs == "utf16" || cs == "ucs-2" || cs == "utf-16le" ||
           cs == "utf-16be";
}

enum class Wide { None, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

// Byte-order marks and the "<?" patterns of undeclared UTF-16/32.
Wide DetectWide(std::string_view b) {
    // Past the end, at() gives 0x100, which no byte equals, so a short input never matches a
    // pattern; a lone "<" gives None.
    auto at = [&](size_t i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : 0x100u; };
    // The UTF-32 marks are tested first because FF FE 00 00 also starts with the UTF-16LE mark.
    if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) return Wide::Utf32LE;
    if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) return Wide::Utf32BE;
    if (at(0) == 0xFF && at(1) == 0xFE) return Wide::Utf16LE;
    if (at(0) == 0xFE && at(1) == 0xFF) return Wide::Utf16BE;
    // Without a mark, an XML document starts with '<', so where the zero bytes lie around it gives
    // the width and byte order.
    if (at(0) == '<' && at(1) == 0 && at(2) == 0 && at(3) == 0) return Wide::Utf32LE;
    if (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) == '<') return Wide::Utf32BE;
    if (at(0) == '<' && at(1) == 0) return Wide::Utf16LE;
    if (at(0) == 0 && at(1) == '<') return Wide::Utf16BE;
    return Wide::None;
}

// None falls through to "UTF-8".
const char* WideName(Wide w) {
    switch (w) {
        case Wide::Utf16LE: return "UTF-16LE";
        case Wide::Utf16BE: return "UTF-16BE";
        case Wide::Utf32LE: return "UTF-32LE";
        case Wide::Utf32BE: return "UTF-32BE";
        case Wide::None: break;
    }
    return "UTF-8";
}

// The encoding named in an ASCII-compatible XML declaration, lower-cased.
std::string DeclaredCharset(std::string_view b) {
    size_t start = 0;
    // A UTF-8 byte-order mark is skipped so the declaration can still be found.
    if (b.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
    if (b.substr(start, 5) != "<?xml") return {};
    size_t end = b.find("?>", start);
    // The end is counted from the start of the bytes; a declaration closing past 4096 bytes is
    // ignored.
    if (end == std::string_view::npos || end > 4096) return {};
    std::string_view decl = b.substr(start, end - start);
    size_t pos = decl.find("encoding");
    if (pos == std::string_view::npos) return {};
    pos += 8;
    // Blanks and '=' are skipped in any number and order, so both encoding="x" and encoding = 'x'
    // are read.
    while (pos < decl.size() && (decl[pos] == ' ' || decl[pos] == '\t' || decl[pos] == '\r' ||
                                 decl[pos] == '\n' || decl[pos] == '='))
        ++pos;
    if (pos >= decl.size() || (decl[pos] != '"' && decl[pos] != '\'')) return {};
    char quote = decl[pos++];
    size_t close = decl.find(quote, pos);
    if (close == std::string_view::npos) return {};
    // For encoding='ISO-8859-1' this gives "iso-8859-1".
    return LowerAscii(decl.substr(pos, close - pos));
}

// Throws XmlError when iconv cannot open the charset; otherwise converts the whole input,
// replacing each bad sequence with U+FFFD.
std::string IconvToUtf8(std::string_view bytes, const char* charset) {
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw XmlError(std::string("Unsupported encoding: ") + charset);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buf[16384];
    // Output goes through a 16 KiB buffer, and whatever iconv wrote is appended after every call,
    // including calls that failed.
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, static_cast<size_t>(o - buf));
        if (r == static_cast<size_t>(-1)) {
            // E2BIG only means the buffer is full; the loop goes on with a fresh one.
            if (errno == E2BIG) continue;
            // An invalid or cut sequence becomes U+FFFD; go on after it.
            AppendUtf8(out, 0xFFFD);
            // EINVAL is a sequence cut off at the end of the input, so nothing follows; EILSEQ
            // skips one byte and goes on.
            if (errno == EINVAL) break;
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

// For Windows-1252 labels, bytes below 0x80 stay as they are, 0x80 to 0x9F go through the table,
// and 0xA0 to 0xFF become the code point of the same number, so 0xE9 becomes C3 A9. Every other
// label goes to iconv.
std::string ConvertToUtf8(std::string_view bytes, std::string_view charset) {
    std::string cs = LowerAscii(charset);
    if (IsCp1252Label(cs)) {
        std::string out;
        out.reserve(bytes.size() + bytes.size() / 8);
        for (unsigned char c : bytes) {
            if (c < 0x80)
                out += static_cast<char>(c);
            else if (c < 0xA0)
                AppendUtf8(out, kCp1252High[c - 0x80]);
            else
                AppendUtf8(out, c);
        }
        return out;
    }
    return IconvToUtf8(bytes, cs.c_str());
}

// Wide text is converted from its first 8192 bytes, a multiple of both unit sizes, and cut at its
// first line end. Other bytes are passed through up to their first CR or LF.
std::string FirstLineAsUtf8(std::string_view bytes) {
    Wide w = DetectWide(bytes);
    std::string text;
    if (w != Wide::None) {
        std::string_view head = bytes.substr(0, 8192);
        text = IconvToUtf8(head, WideName(w));
    } else {
        text = std::string(bytes.substr(0, bytes.find_first_of("\r\n")));
    }
    size_t eol = text.find_first_of("\r\n");
    if (eol != std::string::npos) text.resize(eol);
    return text;
}

namespace {

// A buffer from pugixml's allocator, handed to the document on success.
struct ParseBuffer {
    // Owned until data is set to null; one byte more than size is allocated.
    char* data = nullptr;
    size_t size = 0;
    explicit ParseBuffer(size_t n) : data(static_cast<char*>(pugi::get_memory_allocation_function()(n + 1))), size(n) {
        if (!data) throw XmlError("Out of memory");
    }
    // Frees only what it still owns, so a buffer handed to the document is not freed twice.
    ~ParseBuffer() {
        if (data) pugi::get_memory_deallocation_function()(data);
    }
    ParseBuffer(const ParseBuffer&) = delete;
    ParseBuffer& operator=(const ParseBuffer&) = delete;
};

}  // namespace

// The document is reset and marked active before anything else, so a failed load leaves an empty
// active document.
void XmlDocument::LoadBuffer(ParseBufferRef buffer) {
    doc_.reset();
    active_ = true;
    auto& buf = *static_cast<ParseBuffer*>(buffer);
    std::string_view bytes(buf.data, buf.size);
    pugi::xml_encoding enc = pugi::encoding_utf8;
    // With a mark or wide pattern, pugixml's own detection reads the encoding.
    if (DetectWide(bytes) != Wide::None) {
        enc = pugi::encoding_auto;
    } else {
        std::string cs = DeclaredCharset(bytes);
        // Undeclared text that is no UTF-8 comes from an 8-bit Windows
        // system: read it as such rather than pass broken bytes on.
        if (cs.empty() && !IsValidUtf8(bytes)) cs = "windows-1252";
        // A UTF-16 label on 8-bit bytes: the server recoded the file, read it as UTF-8.
        if (!IsUtf8Label(cs) && !IsUtf16Label(cs)) {
            // The converted text goes into a new allocator buffer and is swapped into the caller's
            // buffer; the old bytes are then freed by utf8's destructor.
            std::string converted = ConvertToUtf8(bytes, cs);
            ParseBuffer utf8(converted.size());
            std::memcpy(utf8.data, converted.data(), converted.size());
            std::swap(buf.data, utf8.data);
            buf.size = utf8.size;
        }
    }
    // A leading text is kept in its element rather than in a node of its
    // own: that halves the nodes of a typical feed.
    pugi::xml_parse_result r =
        doc_.load_buffer_inplace_own(buf.data, buf.size, pugi::parse_default | pugi::parse_embed_pcdata, enc);
    buf.data = nullptr;  // the document owns it now, also after a failure
    if (!r) {
        std::ostringstream msg;
        msg << "XML error: " << r.description() << " at offset " << r.offset;
        doc_.reset();
        throw XmlError(msg.str());
    }
    // Parsing can succeed without any element, and such a document is rejected as well.
    if (!doc_.document_element()) {
        doc_.reset();
        throw XmlError("XML error: no root element");
    }
}

// The string's memory is released before parsing, so the raw bytes and the parsed tree are not
// both held at once.
void XmlDocument::LoadFromBytes(std::string bytes) {
    ParseBuffer buf(bytes.size());
    std::memcpy(buf.data, bytes.data(), bytes.size());
    std::string().swap(bytes);
    LoadBuffer(&buf);
}

void XmlDocument::LoadFromFile(const std::string& path) {
    // Read straight into the parser's buffer: a feed may be many megabytes.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw XmlError("Cannot open file " + path);
    struct stat st {};
    // Only regular files are read, since the buffer is sized from the file's reported size.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        throw XmlError("Cannot read file " + path);
    }
    ParseBuffer buf(static_cast<size_t>(st.st_size));
    size_t got = std::fread(buf.data, 1, buf.size, f);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) throw XmlError("Cannot read file " + path);
    // Fewer bytes than reported may arrive, and only those are parsed.
    buf.size = got;
    LoadBuffer(&buf);
}

void XmlDocument::Clear() {
    doc_.reset();
    active_ = true;
}

// Deactivating drops the document; activating again leaves it empty.
void XmlDocument::SetActive(bool active) {
    if (!active) doc_.reset();
    active_ = active;
}

std::string XmlDocument::SaveToString() const {
    std::ostringstream out;
    // Indents with two spaces and always writes UTF-8.
    doc_.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    return out.str();
}

// "itunes:author" gives "author"; a name without a colon is returned whole.
std::string_view LocalName(std::string_view qualifiedName) {
    size_t colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

// Both names are tried on each child in turn, so asking for "author" returns the first of "author"
// or "itunes:author", while "itunes:author" matches only that qualified name.
pugi::xml_node FindChild(pugi::xml_node parent, std::string_view name) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        std::string_view qn = child.name();
        if (qn == name || LocalName(qn) == name) return child;
    }
    return {};
}

// Matched like FindChild, so "itunes" also finds an "xmlns:itunes" attribute.
pugi::xml_attribute FindAttribute(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        std::string_view qn = a.name();
        if (qn == name || LocalName(qn) == name) return a;
    }
    return {};
}

bool HasChild(pugi::xml_node parent, std::string_view name) {
    return static_cast<bool>(FindChild(parent, name));
}

// With parse_embed_pcdata, an element's leading text is stored as the element's own value rather
// than as a child node.
bool HasEmbeddedText(pugi::xml_node node) {
    return node.type() == pugi::node_element && *node.value() != '\0';
}

bool HasChildNodes(pugi::xml_node node) {
    return HasEmbeddedText(node) || static_cast<bool>(node.first_child());
}

// Embedded text counts as one node, ahead of the real children.
size_t ChildCount(pugi::xml_node node) {
    size_t n = HasEmbeddedText(node) ? 1 : 0;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) ++n;
    return n;
}

std::optional<std::string> NodeValue(pugi::xml_node node) {
    if (!node) return std::nullopt;
    if (node.type() != pugi::node_element) return std::string(node.value());
    pugi::xml_node first = node.first_child();
    // Embedded text followed by any child node, such as text and then an element, is not a single
    // text.
    if (HasEmbeddedText(node)) {
        if (first) throw XmlError("Element does not contain a single text node");
        return std::string(node.value());
    }
    // An element without any content, such as <a/> or <a></a>, gives nothing.
    if (!first) return std::nullopt;
    if (!first.next_sibling() &&
        (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata))
        return std::string(first.value());
    throw XmlError("Element does not contain a single text node");
}

// Throws ConversionError where NodeValue gives nothing, including for a null handle.
std::string ReadText(pugi::xml_node node) {
    std::optional<std::string> v = NodeValue(node);
    if (!v) throw ConversionError(std::string("Empty value in element ") + node.name());
    return std::move(*v);
}

std::optional<std::string> ReadTextIfAny(pugi::xml_node node) { return NodeValue(node); }

// Unlike NodeValue, embedded text is returned even when more children follow. Otherwise the first
// child's value is read, and an element child must in turn hold a single text.
std::optional<std::string> ReadFirstChild(pugi::xml_node node) {
    if (!node) return std::nullopt;
    if (HasEmbeddedText(node)) return std::string(node.value());
    pugi::xml_node first = node.first_child();
    if (!first) return NodeValue(node);
    return NodeValue(first);
}

// Spaces and tabs around the number are dropped, then an optional sign and only digits. "" and "-"
// give nothing.
std::optional<int> ParseDecimal(std::string_view text) {
    size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    while (n > i && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == n) return std::nullopt;
    long long v = 0;
    for (; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        v = v * 10 + (text[i] - '0');
        // The running value may reach INT_MAX + 1, so that "-2147483648" fits while "2147483648"
        // is rejected once the sign is known.
        if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(v);
}

int ReadInteger(pugi::xml_node node) {
    std::string text = ReadText(node);
    std::optional<int> v = ParseDecimal(text);
    if (!v) throw ConversionError("'" + text + "' is not a valid integer value");
    return *v;
}

// A null handle and an empty value both throw.
std::string ReadText(pugi::xml_attribute attr) {
    if (!attr || !*attr.value())
        throw ConversionError(std::string("Empty value in attribute ") + attr.name());
    return attr.value();
}

int ReadInteger(pugi::xml_attribute attr) {
    std::string text = ReadText(attr);
    std::optional<int> v = ParseDecimal(text);
    if (!v) throw ConversionError("'" + text + "' is not a valid integer value");
    return *v;
}

}  // namespace telvo::feeds
