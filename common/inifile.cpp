/*
 * Parses ini text into sections of entries and writes it back, and builds two file-backed stores
 * on it. IniDocument keeps every line: keyed lines are rebuilt as key=value, other lines are kept
 * raw, and text before the first header lives in a headerless leading section. TCustomIniFile
 * derives integer, bool and float access from the virtual string calls. TIniFile loads the file
 * anew for each call and makes every change as a locked load, edit and replace; TMemIniFile parses
 * once and writes only in UpdateFile.
 */
#include "inifile.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "fileio.h"
#include "text.h"

namespace telvo {

namespace {

// Windows strips one pair of matching quotes around a value it reads.
std::string Unquote(const std::string& v) {
    // Only matching quotes count: 'on' gives on, while 'on" is returned unchanged.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

bool IsSectionLine(const std::string& t) { return t.size() >= 2 && t.front() == '['; }

}  // namespace

// ---- IniDocument ---------------------------------------------------------

IniDocument IniDocument::Parse(const std::string& text) {
    IniDocument doc;
    // The leading section collects lines before the first header; it is dropped at the end if
    // nothing landed in it.
    doc.sections_.push_back(Section{{}, {}, true});
    size_t start = 0;
    std::string_view all = text;
    // A UTF-8 byte-order mark written by some editors.
    if (all.substr(0, 3) == "\xEF\xBB\xBF")
        start = 3;
    // A last line without a newline is still read; a trailing newline adds no empty line, because
    // start then reaches the size.
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos)
            end = all.size();
        std::string line(all.substr(start, end - start));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        start = end + 1;
        const std::string t = Trim(line);
        if (IsSectionLine(t)) {
            const size_t close = t.find(']');
            Section s;
            // The name runs to the first ']', or to the end when there is none, and is then
            // trimmed: "[ Net ]" gives Net, and text after ']' is dropped.
            s.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            doc.sections_.push_back(std::move(s));
            continue;
        }
        Entry e;
        e.raw = line;
        const size_t eq = t.find('=');
        // The first '=' splits the line, so "a = b=c" gives key a and value b=c; "=x" (eq 0) and
        // lines starting with ';' or '#' stay keyless.
        if (eq != std::string::npos && eq > 0 && t[0] != ';' && t[0] != '#') {
            e.key = Trim(t.substr(0, eq));
            e.value = Trim(t.substr(eq + 1));
        }
        doc.sections_.back().entries.push_back(std::move(e));
    }
    if (doc.sections_.front().entries.empty())
        doc.sections_.erase(doc.sections_.begin());
    return doc;
}

std::string IniDocument::Serialize() const {
    std::string out;
    for (const auto& s : sections_) {
        if (!s.leading)
            out += "[" + s.name + "]\r\n";
        for (const auto& e : s.entries) {
            // Keyed lines lose their spacing around '=': "a = 1" is written back as "a=1".
            out += e.key.empty() ? e.raw : e.key + "=" + e.value;
            out += "\r\n";
        }
    }
    return out;
}

const IniDocument::Section* IniDocument::FindSection(const std::string& name) const {
    for (size_t i = 0; i < sections_.size(); ++i) {
        if (sections_[i].leading)
            continue;
        // The leading section is skipped, so a search for an empty name never finds the headerless
        // lines; with duplicated headers, the first one wins.
        if (SameTextUtf8(sections_[i].name, name))
            return &sections_[i];
    }
    return nullptr;
}

IniDocument::Section* IniDocument::FindSection(const std::string& name) {
    // Reuses the const search; casting away const is sound here because this object is not const.
    return const_cast<Section*>(static_cast<const IniDocument*>(this)->FindSection(name));
}

IniDocument::Section& IniDocument::AddSection(const std::string& name) {
    if (!sections_.empty()) {
        auto& prev = sections_.back().entries;
        // A blank keyless entry is added only after a key, so the new header gets one empty line
        // before it and existing blank lines are not doubled.
        if (!prev.empty() && !prev.back().key.empty())
            prev.push_back(Entry{});  // blank line between sections
    }
    sections_.push_back(Section{name, {}, false});
    return sections_.back();
}

const IniDocument::Entry* IniDocument::FindEntry(const std::string& section,
                                                 const std::string& key) const {
    const Section* s = FindSection(section);
    if (!s)
        return nullptr;
    for (const auto& e : s->entries)
        if (!e.key.empty() && SameTextUtf8(e.key, key))
            return &e;
    return nullptr;
}

void IniDocument::Set(const std::string& section, const std::string& key,
                      const std::string& value) {
    Section* s = FindSection(section);
    if (!s)
        s = &AddSection(section);
    for (auto& e : s->entries) {
        // Only the first matching key is updated; later duplicates keep their values.
        if (!e.key.empty() && SameTextUtf8(e.key, key)) {
            e.value = value;
            return;
        }
    }
    // After the last key, before trailing blank lines and comments.
    auto pos = s->entries.end();
    // Entries [a=1, blank, ;note] put the new key at index 1, before the blank; in a section
    // holding only keyless lines, it goes first.
    while (pos != s->entries.begin() && std::prev(pos)->key.empty())
        --pos;
    s->entries.insert(pos, Entry{key, value, {}});
}

bool IniDocument::Erase(const std::string& section) {
    bool any = false;
    for (size_t i = 0; i < sections_.size();) {
        if (!sections_[i].leading && SameTextUtf8(sections_[i].name, section)) {
            // i is not advanced after an erase, so every duplicate header of that name is removed
            // together with its entries.
            sections_.erase(sections_.begin() + static_cast<long>(i));
            any = true;
        } else {
            ++i;
        }
    }
    return any;
}

bool IniDocument::Delete(const std::string& section, const std::string& key) {
    Section* s = FindSection(section);
    if (!s)
        return false;
    // Only the first matching key of the first matching section is removed.
    for (auto it = s->entries.begin(); it != s->entries.end(); ++it) {
        if (!it->key.empty() && SameTextUtf8(it->key, key)) {
            s->entries.erase(it);
            return true;
        }
    }
    return false;
}

namespace {

std::vector<std::string> SectionKeys(const IniDocument& doc, const std::string& section) {
    std::vector<std::string> keys;
    // Only the first section of that name is listed, which matches what FindEntry reads.
    if (const auto* s = doc.FindSection(section))
        for (const auto& e : s->entries)
            if (!e.key.empty())
                keys.push_back(e.key);
    return keys;
}

std::vector<std::string> SectionNames(const IniDocument& doc) {
    std::vector<std::string> names;
    for (size_t i = 0; i < doc.Sections().size(); ++i) {
        const auto& s = doc.Sections()[i];
        if (s.leading)
            continue;
        names.push_back(s.name);
    }
    return names;
}

std::vector<std::string> SectionValues(const IniDocument& doc, const std::string& section) {
    std::vector<std::string> lines;
    if (const auto* s = doc.FindSection(section))
        for (const auto& e : s->entries)
            if (!e.key.empty())
                lines.push_back(e.key + "=" + e.value);
    return lines;
}

}  // namespace

// ---- TCustomIniFile --------------------------------------------------------

long long TCustomIniFile::ReadInteger(const std::string& section, const std::string& key,
                                      long long def) const {
    // The empty default makes a missing key fall through to def in StrToIntDef.
    return StrToIntDef(ReadString(section, key, ""), def);
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& key,
                              bool def) const {
    // def goes in as 1 or 0, so a missing or non-numeric value yields def back.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TCustomIniFile::ReadFloat(const std::string& section, const std::string& key,
                                 double def) const {
    // When StrToFloatOpt gives nothing, for a missing key or for non-numeric text, def is
    // returned.
    const auto v = StrToFloatOpt(ReadString(section, key, ""));
    return v ? *v : def;
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& key,
                                  long long value) {
    WriteString(section, key, std::to_string(value));
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TCustomIniFile::WriteFloat(const std::string& section, const std::string& key,
                                double value) {
    WriteString(section, key, FloatToStr(value));
}

bool TCustomIniFile::SectionExists(const std::string& section) const {
    for (const auto& s : ReadSections())
        if (SameTextUtf8(s, section))
            return true;
    return false;
}

bool TCustomIniFile::ValueExists(const std::string& section, const std::string& key) const {
    for (const auto& k : ReadSection(section))
        if (SameTextUtf8(k, key))
            return true;
    return false;
}

void TCustomIniFile::ReplaceWith(const std::string& text) const {
    // Private access goes through ReplacePrivateFile, which makes a new file 0600 and clears the
    // group and other bits of an existing one.
    if (access_ == IniAccess::Private)
        ReplacePrivateFile(fileName_, text);
    else
        ReplaceFile(fileName_, text);
}

// ---- TIniFile ---------------------------------------------------------------

IniDocument TIniFile::Load() const {
    std::string text;
    // Any read failure, a missing file included, reads as an empty document.
    if (!ReadWholeFile(FileName(), text))
        return {};
    return IniDocument::Parse(text);
}

IniDocument TIniFile::LoadForChange() const {
    std::string text;
    int error = 0;
    switch (ReadRegularFile(FileName(), text, &error)) {
    case RegularRead::Ok:
        return IniDocument::Parse(text);
    case RegularRead::NotRegular:
        throw std::runtime_error("Cannot read \"" + FileName() + "\": it is not a regular file");
    // ENOENT yields an empty document, so the following store creates the file; any other error
    // throws before anything is written.
    case RegularRead::Unreadable:
        if (error == ENOENT)
            return {};
        throw std::runtime_error("Cannot read \"" + FileName() + "\": " + std::strerror(error));
    }
    return {};
}

void TIniFile::Store(const IniDocument& doc) { ReplaceWith(doc.Serialize()); }

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
    const IniDocument doc = Load();
    const auto* e = doc.FindEntry(section, key);
    // Quotes are stripped only on reading; the document keeps them, so a rewrite preserves them.
    return e ? Unquote(e->value) : def;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    // The lock spans load, edit and store, so that two processes doing the same cannot lose one
    // change; it locks the folder because Store renames a new file over the name.
    FolderLock lock(ExtractFilePath(FileName()));
    IniDocument doc = LoadForChange();
    doc.Set(section, key, value);
    Store(doc);
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
    return SectionKeys(Load(), section);
}

std::vector<std::string> TIniFile::ReadSections() const { return SectionNames(Load()); }

std::vector<std::string> TIniFile::ReadSectionValues(const std::string& section) const {
    return SectionValues(Load(), section);
}

void TIniFile::EraseSection(const std::string& section) {
    FolderLock lock(ExtractFilePath(FileName()));
    IniDocument doc = LoadForChange();
    // Nothing is written when no section matched, so the file stays as it was.
    if (doc.Erase(section))
        Store(doc);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    FolderLock lock(ExtractFilePath(FileName()));
    IniDocument doc = LoadForChange();
    if (doc.Delete(section, key))
        Store(doc);
}

// ---- TMemIniFile ------------------------------------------------------------

TMemIniFile::TMemIniFile(std::string fileName, IniAccess access)
    : TCustomIniFile(std::move(fileName), access) {
    std::string text;
    if (ReadWholeFile(FileName(), text))
        doc_ = IniDocument::Parse(text);
}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& def) const {
    const auto* e = doc_.FindEntry(section, key);
    return e ? e->value : def;
}

void TMemIniFile::WriteString(const std::string& section, const std::string& key,
                              const std::string& value) {
    doc_.Set(section, key, value);
    dirty_ = true;
}

std::vector<std::string> TMemIniFile::ReadSection(const std::string& section) const {
    return SectionKeys(doc_, section);
}

std::vector<std::string> TMemIniFile::ReadSections() const { return SectionNames(doc_); }

std::vector<std::string> TMemIniFile::ReadSectionValues(const std::string& section) const {
    return SectionValues(doc_, section);
}

void TMemIniFile::EraseSection(const std::string& section) {
    // Using |= keeps an earlier change marked when this call removes nothing.
    dirty_ |= doc_.Erase(section);
}

void TMemIniFile::DeleteKey(const std::string& section, const std::string& key) {
    dirty_ |= doc_.Delete(section, key);
}

void TMemIniFile::UpdateFile() {
    ReplaceWith(doc_.Serialize());
    dirty_ = false;
}

void TMemIniFile::Rename(const std::string& fileName, bool reload) {
    // Without reload, the content stays, so the next UpdateFile writes it under the new name.
    SetFileName(fileName);
    if (reload) {
        std::string text;
        doc_ = ReadWholeFile(FileName(), text) ? IniDocument::Parse(text) : IniDocument{};
        dirty_ = false;
    }
}

void TMemIniFile::Clear() {
    // An empty document serializes as empty text, so a following UpdateFile leaves an empty file.
    doc_ = IniDocument{};
    dirty_ = true;
}

void TMemIniFile::SetText(const std::string& text) {
    // Parsing never fails; text without headers becomes leading lines only, and empty text becomes
    // a document with no sections.
    doc_ = IniDocument::Parse(text);
    dirty_ = true;
}

}  // namespace telvo
