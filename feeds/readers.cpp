#include "readers.h"

#include <cstring>
#include <vector>

namespace telvo::feeds {

namespace {

bool Is(pugi::xml_node node, const char* name) { return std::strcmp(node.name(), name) == 0; }

// A reading way applied to a value that is empty where one is needed.
std::string Need(std::optional<std::string> value, pugi::xml_node node) {
    if (!value) throw ConversionError(std::string("Empty value in element ") + node.name());
    return std::move(*value);
}

void ReadLanguage(pugi::xml_node node, RSSChannelOpt& opt) {
    std::string code = ReadText(node);
    opt.Language = LanguageFromCode(code);
    opt.XLang = opt.Language == langX ? code : std::string();
}

void ReadCloud(pugi::xml_node node, RSSCloud& cloud) {
    cloud.Include = static_cast<bool>(node.first_attribute());
    if (!cloud.Include) return;
    cloud.Domain = ReadText(FindAttribute(node, "domain"));
    cloud.SetPort(ReadInteger(FindAttribute(node, "port")));
    cloud.Path = ReadText(FindAttribute(node, "path"));
    cloud.RegisterProcedure = ReadText(FindAttribute(node, "registerProcedure"));
    cloud.Protocol = ReadText(FindAttribute(node, "protocol"));
}

// descriptionAsText: the description must hold a value (no "if any").
void ReadImage(pugi::xml_node node, RSSImage& image, bool descriptionAsText) {
    for (const char* part : {"url", "title", "link"})
        if (!HasChild(node, part)) RequiredFieldMissing(std::string("image -> ") + part);
    image.Include = HasChildNodes(node);
    if (!image.Include) return;
    image.Required.SetURL(ReadText(FindChild(node, "url")));
    image.Required.SetTitle(ReadText(FindChild(node, "title")));
    image.Required.SetLink(ReadText(FindChild(node, "link")));
    if (pugi::xml_node d = FindChild(node, "description")) {
        if (descriptionAsText)
            image.Optional.SetDescription(ReadText(d));
        else if (std::optional<std::string> v = ReadTextIfAny(d))
            image.Optional.SetDescription(std::move(*v));
    }
    if (pugi::xml_node w = FindChild(node, "width")) image.Optional.SetWidth(ReadInteger(w));
    if (pugi::xml_node h = FindChild(node, "height")) image.Optional.SetHeight(ReadInteger(h));
}

void ReadTextInput(pugi::xml_node node, RSSTextInput& input) {
    for (const char* part : {"title", "description", "name", "link"})
        if (!HasChild(node, part)) RequiredFieldMissing(std::string("textInput -> ") + part);
    input.Include = HasChildNodes(node);
    if (!input.Include) return;
    input.Title = ReadText(FindChild(node, "title"));
    input.Description = ReadText(FindChild(node, "description"));
    input.Link = ReadText(FindChild(node, "link"));
    input.TextInputName = ReadText(FindChild(node, "name"));
}

void ReadChannelCategory(pugi::xml_node node, RSSChannel& channel) {
    Category& c = channel.Optional.Categories.emplace_back();
    c.Title = ReadText(node);
    if (pugi::xml_attribute d = FindAttribute(node, "domain")) c.SetDomain(ReadText(d));
}

// urlIfAny: an empty url is accepted (the RSS 2.0 reader).
void ReadEnclosure(pugi::xml_node node, RSSItemEnclosure& enc, bool urlIfAny) {
    for (const char* part : {"url", "length", "type"})
        if (!FindAttribute(node, part)) RequiredFieldMissing(std::string("enclosure -> ") + part);
    pugi::xml_attribute url = FindAttribute(node, "url");
    enc.URL = urlIfAny ? std::string(url.value()) : ReadText(url);
    enc.Length = ReadInteger(FindAttribute(node, "length"));
    enc.EnclosureType = ReadText(FindAttribute(node, "type"));
    enc.Include = true;
}

// Source with a required url (RDF, Atom, iTunes).
void ReadStrictSource(pugi::xml_node node, RSSItemSource& source) {
    pugi::xml_attribute url = FindAttribute(node, "url");
    if (!url) RequiredFieldMissing("source -> url");
    source.Include = true;
    source.Title = ReadText(node);
    source.URL = ReadText(url);
}

// Whether an element holds text or CDATA of its own (not only elements).
bool HasOwnText(pugi::xml_node node) {
    if (HasEmbeddedText(node)) return true;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) return true;
    return false;
}

// Podcast feeds write <itunes:image href=.../> and <itunes:category
// text=.../>: empty elements with the value in an attribute. Text of the
// element's own still wins when present.
std::string ReadTextOrAttribute(pugi::xml_node node, const char* attribute) {
    pugi::xml_attribute a = FindAttribute(node, attribute);
    if (a && !HasOwnText(node)) return ReadText(a);
    return ReadText(node);
}

// titleIfAny: a category without text adds an untitled one.
void ReadItemCategories(pugi::xml_node item, RSSItem& target, bool titleIfAny) {
    for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || LocalName(child.name()) != "category") continue;
        Category& c = target.Categories.emplace_back();
        if (titleIfAny) {
            if (std::optional<std::string> v = ReadTextIfAny(child)) c.Title = std::move(*v);
        } else {
            c.Title = ReadTextOrAttribute(child, "text");
        }
        if (pugi::xml_attribute d = FindAttribute(child, "domain")) c.SetDomain(ReadText(d));
    }
}

void ReadGuid(pugi::xml_node node, RSSItemGUID& guid, bool permaLinkWhenAbsent) {
    guid.Include = true;
    guid.GUID = ReadText(node);
    pugi::xml_attribute perma = FindAttribute(node, "isPermaLink");
    if (perma)
        guid.IsPermaLink = std::strcmp(perma.value(), "true") == 0;
    else if (permaLinkWhenAbsent)
        guid.IsPermaLink = true;
}

// An iTunes category: its text, and the value of its only child node (a
// nested <itunes:category text=.../> gives its attribute).
void ReadiTunesCategory(pugi::xml_node node, iTunesCategory& category) {
    category.Category = ReadTextOrAttribute(node, "text");
    if (ChildCount(node) != 1) return;
    pugi::xml_node child = node.first_child();
    if (!HasEmbeddedText(node) && child.type() == pugi::node_element && FindAttribute(child, "text"))
        category.SubCategory = ReadTextOrAttribute(child, "text");
    else
        category.SubCategory = Need(ReadFirstChild(node), node);
}

bool ValueIsYes(pugi::xml_node node) {
    std::optional<std::string> v = NodeValue(node);
    return v && *v == "yes";
}

void ReadRequiredDescription(pugi::xml_node node, RSSItem& item) {
    item.Description.Set(Need(ReadFirstChild(node), node));
}

// The channel elements that the RDF and podcast readers share, every value
// required (no "if any"); other names are skipped.
void ReadStrictChannelElement(pugi::xml_node n, FeedParser& feed) {
    RSSChannel& ch = feed.Channel();
    RSSChannelOpt& opt = ch.Optional;
    if (Is(n, "category")) ReadChannelCategory(n, ch);
    else if (Is(n, "title")) ch.Required.SetTitle(ReadText(n));
    else if (Is(n, "link")) ch.Required.SetLink(ReadText(n));
    else if (Is(n, "description")) ch.Required.SetDesc(ReadText(n));
    else if (Is(n, "language")) ReadLanguage(n, opt);
    else if (Is(n, "copyright")) opt.Copyright.Set(ReadText(n));
    else if (Is(n, "managingEditor")) opt.ManagingEditor.Set(ReadText(n));
    else if (Is(n, "webMaster")) opt.WebMaster.Set(ReadText(n));
    else if (Is(n, "pubDate")) opt.PubDate.ParseRFC822Date(ReadText(n));
    else if (Is(n, "lastBuildDate")) opt.LastBuildDate.ParseRFC822Date(ReadText(n));
    else if (Is(n, "generator")) opt.Generator.Set(ReadText(n));
    else if (Is(n, "docs")) opt.Docs = ReadText(n);
    else if (Is(n, "cloud")) ReadCloud(n, opt.Cloud);
    else if (Is(n, "ttl")) opt.SetTTL(ReadInteger(n));
    else if (Is(n, "image")) ReadImage(n, opt.Image, true);
    else if (Is(n, "rating")) opt.Rating.Set(ReadText(n));
    else if (Is(n, "textInput")) ReadTextInput(n, opt.TextInput);
    else if (Is(n, "skipHours")) ReadSkipHours(n, feed);
    else if (Is(n, "skipDays")) ReadSkipDays(n, feed);
}

}  // namespace

[[noreturn]] void RequiredFieldMissing(std::string_view path) {
    throw FeedException(std::string(kRequiredFieldMissing) + std::string(path));
}

namespace {

// The values of an element's child nodes, its embedded leading text first.
std::vector<std::string> ChildValues(pugi::xml_node element) {
    std::vector<std::string> values;
    if (HasEmbeddedText(element)) values.emplace_back(element.value());
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (std::optional<std::string> v = NodeValue(child)) values.push_back(std::move(*v));
    return values;
}

}  // namespace

void ReadSkipHours(pugi::xml_node element, FeedParser& feed) {
    RSSChannelSkipHours& hours = feed.Channel().Optional.SkipHours;
    for (const std::string& v : ChildValues(element))
        for (int h = 0; h <= 23; ++h)
            if (v == std::to_string(h)) hours.Hour(h) = true;
}

void ReadSkipDays(pugi::xml_node element, FeedParser& feed) {
    static const char* const kDays[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                         "Friday", "Saturday", "Sunday"};
    RSSChannelSkipDays& days = feed.Channel().Optional.SkipDays;
    for (const std::string& v : ChildValues(element))
        for (int d = 0; d < 7; ++d)
            if (v == kDays[d]) days.Days[d] = true;
}

std::string DecodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned bits = 0;
    int count = 0;
    for (char ch : text) {
        int v;
        if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
        else if (ch == '+') v = 62;
        else if (ch == '/') v = 63;
        else if (ch == '=') break;
        else continue;  // line breaks and blanks of MIME text
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string DecodeContent(bool keepAsIs, std::string_view text) {
    return keepAsIs ? std::string(text) : DecodeBase64(text);
}

// ---- RSS 2.0 ---------------------------------------------------------------

namespace {

void ReadRssItem(pugi::xml_node node, FeedParser& feed) {
    RSSItem& item = feed.Items().Add();
    if (!HasChild(node, "title") && !HasChild(node, "description"))
        RequiredFieldMissing("item -> title");
    if (pugi::xml_node n = FindChild(node, "title")) item.Title.Set(ReadText(n));
    if (pugi::xml_node n = FindChild(node, "link")) item.Link.Set(ReadText(n));
    if (pugi::xml_node n = FindChild(node, "content"))
        if (std::optional<std::string> v = ReadFirstChild(n)) item.Description.Set(std::move(*v));
    if (pugi::xml_node n = FindChild(node, "content:encoded")) ReadRequiredDescription(n, item);
    if (pugi::xml_node n = FindChild(node, "description"))
        if (std::optional<std::string> v = ReadFirstChild(n)) item.Description.Set(std::move(*v));
    if (pugi::xml_node n = FindChild(node, "author"))
        if (std::optional<std::string> v = ReadTextIfAny(n)) item.Author.Name = std::move(*v);
    if (pugi::xml_node n = FindChild(node, "comments"))
        if (std::optional<std::string> v = ReadTextIfAny(n)) item.Comments.Set(std::move(*v));
    if (pugi::xml_node n = FindChild(node, "dc:date")) item.PubDate.ParseW3CDate(ReadText(n));
    if (pugi::xml_node n = FindChild(node, "enclosure")) ReadEnclosure(n, item.Enclosure, true);
    if (pugi::xml_node n = FindChild(node, "guid")) ReadGuid(n, item.GUID, true);
    if (pugi::xml_node n = FindChild(node, "pubDate"))
        if (std::optional<std::string> v = ReadTextIfAny(n)) item.PubDate.ParseRFC822Date(*v);
    if (pugi::xml_node n = FindChild(node, "source")) {
        item.Source.Include = true;
        item.Source.Title = ReadText(n);
        pugi::xml_attribute url = FindAttribute(n, "url");
        if (url && *url.value()) item.Source.URL = url.value();
    }
    ReadItemCategories(node, item, true);
}

}  // namespace

void SimpleParserRSS::Parse() {
    pugi::xml_node channel = FindChild(feed_.XMLFile().DocumentElement(), "channel");
    if (!HasChild(channel, "item") && !HasChild(channel, "category")) return;
    RSSChannel& ch = feed_.Channel();
    RSSChannelOpt& opt = ch.Optional;
    auto ifAny = [](pugi::xml_node n, auto&& store) {
        if (std::optional<std::string> v = ReadTextIfAny(n)) store(std::move(*v));
    };
    for (pugi::xml_node n = channel.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        if (Is(n, "category")) ReadChannelCategory(n, ch);
        else if (Is(n, "item")) ReadRssItem(n, feed_);
        else if (Is(n, "title")) ifAny(n, [&](std::string v) { ch.Required.SetTitle(std::move(v)); });
        else if (Is(n, "link")) ifAny(n, [&](std::string v) { ch.Required.SetLink(std::move(v)); });
        else if (Is(n, "description")) ifAny(n, [&](std::string v) { ch.Required.SetDesc(std::move(v)); });
        else if (Is(n, "language")) ReadLanguage(n, opt);
        else if (Is(n, "copyright")) ifAny(n, [&](std::string v) { opt.Copyright.Set(std::move(v)); });
        else if (Is(n, "managingEditor")) opt.ManagingEditor.Set(ReadText(n));
        else if (Is(n, "webMaster")) ifAny(n, [&](std::string v) { opt.WebMaster.Set(std::move(v)); });
        else if (Is(n, "pubDate")) ifAny(n, [&](std::string v) { opt.PubDate.ParseRFC822Date(v); });
        else if (Is(n, "lastBuildDate")) ifAny(n, [&](std::string v) { opt.LastBuildDate.ParseRFC822Date(v); });
        else if (Is(n, "generator")) ifAny(n, [&](std::string v) { opt.Generator.Set(std::move(v)); });
        else if (Is(n, "docs")) ifAny(n, [&](std::string v) { opt.Docs = std::move(v); });
        else if (Is(n, "cloud")) ReadCloud(n, opt.Cloud);
        else if (Is(n, "ttl")) opt.SetTTL(ReadInteger(n));
        else if (Is(n, "image")) ReadImage(n, opt.Image, false);
        else if (Is(n, "rating")) opt.Rating.Set(ReadText(n));
        else if (Is(n, "textInput")) ReadTextInput(n, opt.TextInput);
        else if (Is(n, "skipHours")) ReadSkipHours(n, feed_);
        else if (Is(n, "skipDays")) ReadSkipDays(n, feed_);
    }
}

// ---- RSS 1.0 (RDF) -----------------------------------------------------------

namespace {

void ReadRdfItem(pugi::xml_node node, FeedParser& feed) {
    RSSItem& item = feed.Items().Add();
    if (!HasChild(node, "title") && !HasChild(node, "description"))
        RequiredFieldMissing("item -> title");
    if (pugi::xml_node n = FindChild(node, "title")) item.Title.Set(ReadText(n));
    if (pugi::xml_node n = FindChild(node, "link")) item.Link.Set(ReadText(n));
    if (pugi::xml_node n = FindChild(node, "description")) item.Description.Set(ReadText(n));
    if (pugi::xml_node n = FindChild(node, "author")) item.Author.Name = ReadText(n);
    if (pugi::xml_node n = FindChild(node, "comments")) item.Comments.Set(ReadText(n));
    if (pugi::xml_node n = FindChild(node, "dc:date")) item.PubDate.ParseW3CDate(ReadText(n));
    if (pugi::xml_node n = FindChild(node, "enclosure")) ReadEnclosure(n, item.Enclosure, false);
    if (pugi::xml_node n = FindChild(node, "guid")) ReadGuid(n, item.GUID, false);
    if (pugi::xml_node n = FindChild(node, "pubDate")) item.PubDate.ParseRFC822Date(ReadText(n));
    if (pugi::xml_node n = FindChild(node, "source")) ReadStrictSource(n, item.Source);
    ReadItemCategories(node, item, false);
}

}  // namespace

void SimpleParserRDF::Parse() {
    pugi::xml_node root = feed_.XMLFile().DocumentElement();
    RSSChannel& ch = feed_.Channel();
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        if (Is(n, "channel")) {
            for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
                if (c.type() != pugi::node_element) continue;
                if (Is(c, "title")) ch.Required.SetTitle(ReadText(c));
                else if (Is(c, "link")) ch.Required.SetLink(ReadText(c));
                else if (Is(c, "description")) ch.Required.SetDesc(ReadText(c));
            }
        }
        else if (Is(n, "item")) ReadRdfItem(n, feed_);
        else ReadStrictChannelElement(n, feed_);
    }
}

// ---- Atom --------------------------------------------------------------------

namespace {

// The address of the first link that names itself the alternate (the page)
// of the feed or entry. Atom 1.0 lists the comments feed, the edit and self
// addresses beside it, so no other link stands for the page.
std::optional<std::string> AlternateLink(pugi::xml_node parent) {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element || !Is(n, "link")) continue;
        pugi::xml_attribute rel = FindAttribute(n, "rel");
        pugi::xml_attribute href = FindAttribute(n, "href");
        if (rel && href && std::strcmp(rel.value(), "alternate") == 0) return std::string(href.value());
    }
    return std::nullopt;
}

}  // namespace

void SimpleParserAtom::ReadAtomHeader(pugi::xml_node header) {
    RSSChannel& ch = feed_.Channel();
    std::optional<std::string> alternate = AlternateLink(header);
    for (pugi::xml_node n = header.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        if (Is(n, "title")) ch.Required.SetTitle(ReadText(n));
        else if (Is(n, "link")) {
            if (alternate) ch.Required.SetLink(*alternate);
            else if (pugi::xml_attribute href = FindAttribute(n, "href")) ch.Required.SetLink(href.value());
        }
        else if (Is(n, "tagline")) ch.Required.SetDesc(ReadText(n));
        else if (Is(n, "generator")) ch.Optional.Generator.Set(ReadText(n));
        else if (Is(n, "modified")) ch.Optional.PubDate.ParseW3CDate(ReadText(n));
    }
}

namespace {

void ReadAtomEntry(pugi::xml_node node, FeedParser& feed) {
    RSSItem& item = feed.Items().Add();
    if (!HasChild(node, "title") && !HasChild(node, "content"))
        RequiredFieldMissing("entry -> title");
    if (pugi::xml_node n = FindChild(node, "title")) item.Title.Set(ReadText(n));
    if (std::optional<std::string> alternate = AlternateLink(node))
        item.Link.Set(std::move(*alternate));
    else if (pugi::xml_node n = FindChild(node, "link"))
        if (pugi::xml_attribute href = FindAttribute(n, "href")) item.Link.Set(href.value());
    if (pugi::xml_node n = FindChild(node, "content")) {
        ReadRequiredDescription(n, item);
        pugi::xml_attribute mode = FindAttribute(n, "mode");
        if (mode && std::strcmp(mode.value(), "base64") == 0)
            item.Description.Set(DecodeContent(false, item.Description.Value()));
    }
    if (pugi::xml_node n = FindChild(node, "author")) {
        if (pugi::xml_node p = FindChild(n, "name")) item.Author.Name = ReadText(p);
        if (pugi::xml_node p = FindChild(n, "email")) item.Author.EMail = ReadText(p);
        if (pugi::xml_node p = FindChild(n, "url")) item.Author.URL = ReadText(p);
    }
    if (pugi::xml_node n = FindChild(node, "comments")) item.Comments.Set(ReadText(n));
    if (pugi::xml_node n = FindChild(node, "modified")) item.PubDate.ParseW3CDate(ReadText(n));
    if (pugi::xml_node n = FindChild(node, "enclosure")) ReadEnclosure(n, item.Enclosure, false);
    if (pugi::xml_node n = FindChild(node, "id")) {
        item.GUID.Include = true;
        item.GUID.GUID = ReadText(n);
    }
    if (pugi::xml_node n = FindChild(node, "pubDate")) item.PubDate.ParseRFC822Date(ReadText(n));
    if (pugi::xml_node n = FindChild(node, "source")) ReadStrictSource(n, item.Source);
    // Atom categories carry their term in attributes and are empty elements;
    // requiring text would refuse every such feed.
    ReadItemCategories(node, item, true);
}

}  // namespace

void SimpleParserAtom::Parse() {
    pugi::xml_node root = feed_.XMLFile().DocumentElement();
    pugi::xml_node header = FindChild(root, "head");
    if (!header) header = root;
    ReadAtomHeader(header);
    RSSChannelOpt& opt = feed_.Channel().Optional;
    for (pugi::xml_node n = header.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        if (Is(n, "entry")) ReadAtomEntry(n, feed_);
        else if (Is(n, "language")) ReadLanguage(n, opt);
        else if (Is(n, "ttl")) opt.SetTTL(ReadInteger(n));
        else if (Is(n, "image")) ReadImage(n, opt.Image, true);
        else if (Is(n, "rating")) opt.Rating.Set(ReadText(n));
        else if (Is(n, "textInput")) ReadTextInput(n, opt.TextInput);
        else if (Is(n, "skipHours")) ReadSkipHours(n, feed_);
        else if (Is(n, "skipDays")) ReadSkipDays(n, feed_);
    }
}

void SimpleParserAtom::Generate() { feed_.NewDocument(); }

// ---- RSS 2.0 with the iTunes extension ----------------------------------------

namespace {

void ReadiTunesItem(pugi::xml_node node, FeedParser& feed) {
    RSSItem& item = feed.Items().Add();
    item.iTunes.Block = false;
    if (!HasChild(node, "title") && !HasChild(node, "description"))
        RequiredFieldMissing("item -> title");
    if (pugi::xml_node n = FindChild(node, "title")) item.Title.Set(ReadText(n));
    if (pugi::xml_node n = FindChild(node, "link")) item.Link.Set(ReadText(n));
    if (pugi::xml_node n = FindChild(node, "itunes:author")) item.iTunes.Author = ReadText(n);
    if (FindChild(node, "itunes:block")) item.iTunes.Block = true;
    if (pugi::xml_node n = FindChild(node, "itunes:category")) ReadiTunesCategory(n, item.iTunes.Category);
    if (pugi::xml_node n = FindChild(node, "itunes:explicit")) item.iTunes.Explict = ValueIsYes(n);
    if (pugi::xml_node n = FindChild(node, "itunes:keywords")) item.iTunes.SetKeyWordsText(ReadText(n));
    if (pugi::xml_node n = FindChild(node, "itunes:subtitle")) item.iTunes.Subtitle = ReadText(n);
    if (pugi::xml_node n = FindChild(node, "itunes:summary")) item.iTunes.SetSummary(ReadText(n));
    for (const char* source : {"content", "content:encoded", "description"})
        if (pugi::xml_node n = FindChild(node, source)) ReadRequiredDescription(n, item);
    if (pugi::xml_node n = FindChild(node, "author")) item.Author.Name = ReadText(n);
    if (pugi::xml_node n = FindChild(node, "comments")) item.Comments.Set(ReadText(n));
    if (pugi::xml_node n = FindChild(node, "dc:date")) item.PubDate.ParseW3CDate(ReadText(n));
    if (pugi::xml_node n = FindChild(node, "enclosure")) ReadEnclosure(n, item.Enclosure, false);
    if (pugi::xml_node n = FindChild(node, "guid")) ReadGuid(n, item.GUID, true);
    if (pugi::xml_node n = FindChild(node, "pubDate")) item.PubDate.ParseRFC822Date(ReadText(n));
    if (pugi::xml_node n = FindChild(node, "source")) ReadStrictSource(n, item.Source);
    ReadItemCategories(node, item, false);
}

}  // namespace

void SimpleParseriTunes::Parse() {
    RSSChannel& ch = feed_.Channel();
    ch.iTunes.Block = false;
    pugi::xml_node channel = FindChild(feed_.XMLFile().DocumentElement(), "channel");
    for (const char* part : {"title", "link", "description"})
        if (!HasChild(channel, part)) RequiredFieldMissing(part);
    if (!HasChild(channel, "item") && !HasChild(channel, "category")) return;
    for (pugi::xml_node n = channel.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        if (Is(n, "item")) ReadiTunesItem(n, feed_);
        else if (Is(n, "itunes:block")) ch.iTunes.Block = true;
        else if (Is(n, "itunes:category")) ReadiTunesCategory(n, ch.iTunes.Category);
        else if (Is(n, "itunes:explicit")) ch.iTunes.Explict = ValueIsYes(n);
        else if (Is(n, "itunes:keywords")) ch.iTunes.SetKeyWordsText(ReadText(n));
        else if (Is(n, "itunes:owner")) {
            ch.iTunes.Owner.Name = ReadText(FindChild(n, "itunes:name"));
            ch.iTunes.Owner.EmailAddress = ReadText(FindChild(n, "itunes:email"));
        }
        else if (Is(n, "itunes:subtitle")) ch.iTunes.Subtitle = ReadText(n);
        else if (Is(n, "itunes:summary")) ch.iTunes.SetSummary(ReadText(n));
        else if (Is(n, "itunes:image")) ch.iTunes.Image = ReadTextOrAttribute(n, "href");
        else ReadStrictChannelElement(n, feed_);
    }
}

}  // namespace telvo::feeds
