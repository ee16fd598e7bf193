#pragma once
// Compound index files: one directory of tags, each tag a B-tree of 512-byte
// pages with compressed leaves, keys compared byte-wise then by record
// number. Writers hold the table's update lock; readers check the file's
// change stamp around each look-up and retry under a shared lock when a
// writer was busy.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "file.h"

namespace telvo::xbase::detail {

struct CdxTagSpec {
    std::string name;
    std::string expression;
    uint16_t keyLength = 0;
    bool numeric = false;  // trailing pad byte 0 instead of blank
};

struct CdxEntry {
    std::string key;
    uint32_t recno = 0;
    uint32_t child = 0;  // interior pages only
};

class Cdx {
public:
    // mode as File::Create's.
    static void Create(const std::string& path, const std::vector<CdxTagSpec>& tags, int mode = -1);

    void Open(const std::string& path, bool readOnly);
    void Close() { file_.Close(); tags_.clear(); }
    bool IsOpen() const { return file_.IsOpen(); }
    void Sync() { file_.Sync(); }
    const std::string& Path() const { return file_.Path(); }

    struct Tag {
        CdxTagSpec spec;
        uint32_t header = 0;
    };
    const std::vector<Tag>& Tags() const { return tags_; }
    int FindTag(const std::string& name) const;
    void SetNumeric(int tag, bool numeric) { tags_.at(size_t(tag)).spec.numeric = numeric; }

    // Writers: bracket changes so readers can tell a change was under way.
    void BeginWrite();
    void EndWrite();
    void Insert(int tag, const std::string& key, uint32_t recno);
    void Remove(int tag, const std::string& key, uint32_t recno);

    uint32_t Stamp();

    // A position in a tag: the decoded leaf it stands in.
    struct Cursor {
        int tag = -1;
        uint32_t page = 0;
        std::vector<CdxEntry> entries;
        int index = -1;
        uint32_t right = 0xFFFFFFFF, left = 0xFFFFFFFF;
        bool valid() const { return index >= 0 && index < int(entries.size()); }
        const CdxEntry& current() const { return entries[size_t(index)]; }
    };
    // Positions on the first entry not below (key, recno); invalid at the end.
    void SeekGE(Cursor& c, int tag, const std::string& key, uint32_t recno);
    void First(Cursor& c, int tag);
    void Last(Cursor& c, int tag);
    void Next(Cursor& c);
    void Prior(Cursor& c);

    // Every entry of a tag in order (for checks and rebuilds).
    std::vector<CdxEntry> All(int tag);

private:
    struct Node {
        uint32_t offset = 0;
        uint16_t attr = 0;
        uint32_t left = 0xFFFFFFFF, right = 0xFFFFFFFF;
        std::vector<CdxEntry> entries;
        bool leaf() const { return attr & 2; }
    };
    Node ReadNode(uint32_t offset, const Tag& tag);
    Node Descend(const Tag& tag, const std::string& key, uint32_t recno,
                 std::vector<std::pair<uint32_t, size_t>>* path);
    void WriteNode(const Node& n, const Tag& tag);
    bool Fits(const Node& n, const Tag& tag) const;
    uint32_t AllocPage(uint32_t header);
    std::vector<uint32_t> ReservePages(uint32_t header, size_t count);
    void FreePage(uint32_t header, uint32_t page);
    uint32_t Root(const Tag& tag);
    void LoadLeaf(Cursor& c, uint32_t page);
    [[noreturn]] void Broken(const std::string& what);

    File file_;
    std::vector<Tag> tags_;
};

int CompareKey(const std::string& a, uint32_t ra, const std::string& b, uint32_t rb);
// Sortable bytes of a number: big-endian with the sign bit flipped.
std::string NumericKey(double v);

}  // namespace telvo::xbase::detail
