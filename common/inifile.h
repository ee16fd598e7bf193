#pragma once
// Ini files with Windows semantics: sections and keys without regard to
// case, first match wins, no escaping, blanks around keys and values
// dropped. Lines end with CR LF when written. A replaced file is written to
// a new file beside it and renamed over the old one.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace telvo {

// Who may read a file the ini classes write: what the umask allows, or
// the owner alone (files that hold passwords or other private data; a file
// others could read is closed to them when it is written).
enum class IniAccess { Usual, Private };

class TCustomIniFile {
public:
    explicit TCustomIniFile(std::string fileName, IniAccess access = IniAccess::Usual)
        : fileName_(std::move(fileName)), access_(access) {}
    virtual ~TCustomIniFile() = default;

    const std::string& FileName() const { return fileName_; }
    IniAccess Access() const { return access_; }

    virtual std::string ReadString(const std::string& section, const std::string& key,
                                   const std::string& def) const = 0;
    virtual void WriteString(const std::string& section, const std::string& key,
                             const std::string& value) = 0;
    // Key names of a section, in file order.
    virtual std::vector<std::string> ReadSection(const std::string& section) const = 0;
    virtual std::vector<std::string> ReadSections() const = 0;
    // "key=value" lines of a section, in file order.
    virtual std::vector<std::string> ReadSectionValues(const std::string& section) const = 0;
    virtual void EraseSection(const std::string& section) = 0;
    virtual void DeleteKey(const std::string& section, const std::string& key) = 0;
    virtual void UpdateFile() = 0;

    // Decimal or hexadecimal ("0x" or "$"); anything else gives def.
    long long ReadInteger(const std::string& section, const std::string& key, long long def) const;
    // "0" is false, any other number true; a non-number gives def.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    double ReadFloat(const std::string& section, const std::string& key, double def) const;
    void WriteInteger(const std::string& section, const std::string& key, long long value);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    void WriteFloat(const std::string& section, const std::string& key, double value);

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;

protected:
    void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }
    // Replaces the file with text, as Access() says.
    void ReplaceWith(const std::string& text) const;

private:
    std::string fileName_;
    IniAccess access_;
};

// The parsed content of an ini file.
class IniDocument {
public:
    struct Entry {
        std::string key;  // as written; empty for a line without "="
        std::string value;
        std::string raw;  // the whole line, kept for lines without "="
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
        bool leading = false;  // lines before the first section header
    };

    static IniDocument Parse(const std::string& text);
    std::string Serialize() const;  // CR LF line ends

    const Section* FindSection(const std::string& name) const;
    Section* FindSection(const std::string& name);
    Section& AddSection(const std::string& name);
    const Entry* FindEntry(const std::string& section, const std::string& key) const;

    void Set(const std::string& section, const std::string& key, const std::string& value);
    bool Erase(const std::string& section);
    bool Delete(const std::string& section, const std::string& key);

    std::vector<Section>& Sections() { return sections_; }
    const std::vector<Section>& Sections() const { return sections_; }

private:
    std::vector<Section> sections_;
};

// Reads the file at every read and writes it at every write, so that a
// change made by another program between two reads is seen. A file that
// cannot be read reads as empty; a change to it throws and leaves it.
class TIniFile final : public TCustomIniFile {
public:
    explicit TIniFile(std::string fileName, IniAccess access = IniAccess::Usual)
        : TCustomIniFile(std::move(fileName), access) {}

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const override;
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override;
    std::vector<std::string> ReadSection(const std::string& section) const override;
    std::vector<std::string> ReadSections() const override;
    std::vector<std::string> ReadSectionValues(const std::string& section) const override;
    void EraseSection(const std::string& section) override;
    void DeleteKey(const std::string& section, const std::string& key) override;
    void UpdateFile() override {}

private:
    IniDocument Load() const;
    // Load for a change, which refuses a file that is there but cannot be
    // read: written back, the change alone would take its place.
    IniDocument LoadForChange() const;
    void Store(const IniDocument& doc);
};

// Reads the file once and keeps every change in memory until UpdateFile.
class TMemIniFile final : public TCustomIniFile {
public:
    explicit TMemIniFile(std::string fileName, IniAccess access = IniAccess::Usual);

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const override;
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override;
    std::vector<std::string> ReadSection(const std::string& section) const override;
    std::vector<std::string> ReadSections() const override;
    std::vector<std::string> ReadSectionValues(const std::string& section) const override;
    void EraseSection(const std::string& section) override;
    void DeleteKey(const std::string& section, const std::string& key) override;
    // Writes the whole content to the file.
    void UpdateFile() override;

    void Rename(const std::string& fileName, bool reload);
    void Clear();
    // The whole content as ini text, and back.
    std::string GetText() const { return doc_.Serialize(); }
    void SetText(const std::string& text);

private:
    IniDocument doc_;
    bool dirty_ = false;
};

}  // namespace telvo
