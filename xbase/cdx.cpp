#include "cdx.h"

#include <strings.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace telvo::xbase::detail {

namespace {
constexpr uint32_t kPage = 512;
constexpr uint32_t kHeaderSize = 1024;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint16_t kAttrRoot = 1, kAttrLeaf = 2;
constexpr size_t kLeafData = 488;
constexpr size_t kInteriorData = 500;
constexpr uint16_t kDirKeyLength = 10;
constexpr int kMaxDepth = 32;

int BitWidth(uint32_t v) { return v == 0 ? 1 : int(std::bit_width(v)); }

std::string PadName(const std::string& name) {
    std::string s(kDirKeyLength, ' ');
    for (size_t i = 0; i < name.size() && i < kDirKeyLength; ++i)
        s[i] = char(toupper(static_cast<unsigned char>(name[i])));
    return s;
}

void InitHeader(uint8_t* h, uint32_t root, uint16_t keyLength, uint8_t options,
                const std::string& expression) {
    std::memset(h, 0, kHeaderSize);
    PutLE32(h, root);
    PutLE32(h + 4, kNone);
    PutLE16(h + 12, keyLength);
    h[14] = options;
    h[15] = 1;
    size_t n = std::min(expression.size(), size_t(kPage - 1));
    std::memcpy(h + 512, expression.data(), n);
    PutLE16(h + 510, uint16_t(n + 1));
}
}  // namespace

int CompareKey(const std::string& a, uint32_t ra, const std::string& b, uint32_t rb) {
    int c = a.compare(b);
    if (c != 0) return c < 0 ? -1 : 1;
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

std::string NumericKey(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    if (v == 0) bits = 0;  // -0 sorts as 0
    bits = (bits & (uint64_t(1) << 63)) ? ~bits : bits | (uint64_t(1) << 63);
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[size_t(i)] = char(bits >> (56 - 8 * i));
    return s;
}

void Cdx::Broken(const std::string& what) { Fail(file_.Path(), "broken index: " + what); }

void Cdx::Create(const std::string& path, const std::vector<CdxTagSpec>& specs, int mode) {
    std::vector<CdxTagSpec> tags = specs;
    std::sort(tags.begin(), tags.end(),
              [](const CdxTagSpec& a, const CdxTagSpec& b) { return PadName(a.name) < PadName(b.name); });
    size_t size = kHeaderSize + kPage + tags.size() * (kHeaderSize + kPage);
    std::vector<uint8_t> buf(size, 0);
    InitHeader(buf.data(), kHeaderSize, kDirKeyLength, 0x60, "");
    // Tag directory: one leaf of names pointing at each tag's header.
    Cdx writer;
    Tag dir;
    dir.spec.keyLength = kDirKeyLength;
    Node root;
    root.offset = kHeaderSize;
    root.attr = kAttrRoot | kAttrLeaf;
    for (size_t i = 0; i < tags.size(); ++i) {
        uint32_t header = uint32_t(kHeaderSize + kPage + i * (kHeaderSize + kPage));
        root.entries.push_back({PadName(tags[i].name), header, 0});
        InitHeader(buf.data() + header, header + kHeaderSize, tags[i].keyLength, 0x20,
                   tags[i].expression);
    }
    File f;
    f.Create(path, mode);
    f.Write(0, buf.data(), buf.size());
    f.Close();
    // Encode the directory leaf with the same writer as every other page.
    writer.file_.Open(path, false);
    if (!writer.Fits(root, dir)) Fail(path, "too many index tags");
    writer.WriteNode(root, dir);
    for (size_t i = 0; i < tags.size(); ++i) {
        Tag t;
        t.spec = tags[i];
        Node leaf;
        leaf.offset = uint32_t(kHeaderSize + kPage + i * (kHeaderSize + kPage) + kHeaderSize);
        leaf.attr = kAttrRoot | kAttrLeaf;
        writer.WriteNode(leaf, t);
    }
    writer.file_.Sync();
}

void Cdx::Open(const std::string& path, bool readOnly) {
    file_.Open(path, readOnly);
    tags_.clear();
    const uint8_t* h = file_.Data(0, kHeaderSize);
    if (!h) Broken("the file is shorter than its header");
    Tag dir;
    dir.spec.keyLength = GetLE16(h + 12);
    if (dir.spec.keyLength != kDirKeyLength) Broken("the tag directory has a wrong key length");
    Cursor c;
    c.tag = -1;
    // Walk the directory (a tag of its own, header at 0).
    tags_.push_back(dir);
    First(c, 0);
    std::vector<Tag> found;
    size_t guard = 0;
    while (c.valid()) {
        if (++guard > 10000) Broken("the tag directory loops");
        Tag t;
        const CdxEntry& e = c.current();
        std::string name = e.key;
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
        t.spec.name = name;
        t.header = e.recno;
        if (t.header % kPage != 0 || t.header < kHeaderSize) Broken("tag " + name + " points outside the file");
        const uint8_t* th = file_.Data(t.header, kHeaderSize);
        if (!th) Broken("tag " + name + " lies past the end of the file");
        t.spec.keyLength = GetLE16(th + 12);
        if (t.spec.keyLength == 0 || t.spec.keyLength > 240) Broken("tag " + name + " has a bad key length");
        const char* ex = reinterpret_cast<const char*>(th + 512);
        t.spec.expression.assign(ex, strnlen(ex, kPage));
        found.push_back(t);
        Next(c);
    }
    tags_ = std::move(found);
}

int Cdx::FindTag(const std::string& name) const {
    for (size_t i = 0; i < tags_.size(); ++i)
        if (::strcasecmp(tags_[i].spec.name.c_str(), name.c_str()) == 0) return int(i);
    return -1;
}

uint32_t Cdx::Stamp() {
    const uint8_t* h = file_.Data(8, 4);
    return h ? GetLE32(h) : 0;
}

void Cdx::BeginWrite() {
    uint8_t b[4];
    PutLE32(b, Stamp() | 1);
    file_.Write(8, b, 4);
}

void Cdx::EndWrite() {
    uint8_t b[4];
    PutLE32(b, Stamp() + 1);
    file_.Write(8, b, 4);
}

uint32_t Cdx::Root(const Tag& tag) {
    const uint8_t* h = file_.Data(tag.header, 4);
    if (!h) Broken("tag header past the end of the file");
    return GetLE32(h);
}

Cdx::Node Cdx::ReadNode(uint32_t offset, const Tag& tag) {
    if (offset % kPage != 0 || offset < kHeaderSize) Broken("page pointer " + std::to_string(offset));
    const uint8_t* p = file_.Data(offset, kPage);
    if (!p) Broken("page " + std::to_string(offset) + " lies past the end of the file");
    Node n;
    n.offset = offset;
    n.attr = GetLE16(p);
    unsigned count = GetLE16(p + 2);
    n.left = GetLE32(p + 4);
    n.right = GetLE32(p + 8);
    const size_t L = tag.spec.keyLength;
    if (n.attr > 3) Broken("page " + std::to_string(offset) + " has a bad type");
    n.entries.reserve(count);
    if (!n.leaf()) {
        if (count * (L + 8) > kInteriorData) Broken("page " + std::to_string(offset) + " holds too many keys");
        const uint8_t* e = p + 12;
        for (unsigned i = 0; i < count; ++i, e += L + 8) {
            CdxEntry ce;
            ce.key.assign(reinterpret_cast<const char*>(e), L);
            ce.recno = GetBE32(e + L);
            ce.child = GetBE32(e + L + 4);
            n.entries.push_back(std::move(ce));
        }
        return n;
    }
    uint32_t recMask = GetLE32(p + 14);
    unsigned dupMask = p[18], trailMask = p[19];
    unsigned recBits = p[20], dupBits = p[21], trailBits = p[22], info = p[23];
    if (info < 1 || info > 8 || recBits + dupBits + trailBits > info * 8 || recBits > 32 ||
        count * info > kLeafData)
        Broken("leaf page " + std::to_string(offset) + " has a bad layout");
    size_t keyEnd = kPage;  // keys run down from the end of the page
    const size_t keyFloor = 24 + count * info;
    char pad = tag.spec.numeric ? '\0' : ' ';
    std::string prev;
    for (unsigned i = 0; i < count; ++i) {
        uint64_t v = 0;
        for (unsigned b = 0; b < info; ++b) v |= uint64_t(p[24 + i * info + b]) << (8 * b);
        CdxEntry ce;
        ce.recno = uint32_t(v) & recMask;
        unsigned dup = unsigned(v >> recBits) & dupMask;
        unsigned trail = unsigned(v >> (recBits + dupBits)) & trailMask;
        if (dup + trail > L || (i == 0 && dup != 0))
            Broken("leaf page " + std::to_string(offset) + " has a bad key");
        size_t len = L - dup - trail;
        if (keyEnd < keyFloor + len) Broken("leaf page " + std::to_string(offset) + " overflows");
        keyEnd -= len;
        ce.key.reserve(L);
        ce.key.assign(prev, 0, dup);
        ce.key.append(reinterpret_cast<const char*>(p + keyEnd), len);
        ce.key.append(trail, pad);
        // Keys in a leaf rise strictly; a page that says otherwise would
        // send a walk in circles.
        if (i > 0 && CompareKey(n.entries.back().key, n.entries.back().recno, ce.key, ce.recno) >= 0)
            Broken("leaf page " + std::to_string(offset) + " is out of order");
        prev = ce.key;
        n.entries.push_back(std::move(ce));
    }
    return n;
}

namespace {
struct LeafLayout {
    unsigned recBits, dupBits, info;
    size_t bytes;
};
LeafLayout Layout(const std::vector<CdxEntry>& entries, size_t L, char pad) {
    LeafLayout lay{};
    uint32_t maxRec = 0;
    for (auto& e : entries) maxRec = std::max(maxRec, e.recno);
    lay.dupBits = unsigned(BitWidth(uint32_t(L)));
    unsigned recBits = std::max(8u, unsigned(BitWidth(maxRec)));
    lay.info = (recBits + 2 * lay.dupBits + 7) / 8;
    lay.recBits = std::min(32u, lay.info * 8 - 2 * lay.dupBits);
    lay.bytes = entries.size() * lay.info;
    const std::string* prev = nullptr;
    for (auto& e : entries) {
        size_t dup = 0;
        if (prev)
            while (dup < L && (*prev)[dup] == e.key[dup]) ++dup;
        size_t trail = 0;
        while (trail < L - dup && e.key[L - 1 - trail] == pad) ++trail;
        lay.bytes += L - dup - trail;
        prev = &e.key;
    }
    return lay;
}
}  // namespace

bool Cdx::Fits(const Node& n, const Tag& tag) const {
    const size_t L = tag.spec.keyLength;
    if (!n.leaf()) return n.entries.size() * (L + 8) <= kInteriorData;
    return Layout(n.entries, L, tag.spec.numeric ? '\0' : ' ').bytes <= kLeafData;
}

void Cdx::WriteNode(const Node& n, const Tag& tag) {
    uint8_t p[kPage];
    std::memset(p, 0, kPage);
    const size_t L = tag.spec.keyLength;
    PutLE16(p, n.attr);
    PutLE16(p + 2, uint16_t(n.entries.size()));
    PutLE32(p + 4, n.left);
    PutLE32(p + 8, n.right);
    if (!n.leaf()) {
        uint8_t* e = p + 12;
        for (auto& ce : n.entries) {
            std::memcpy(e, ce.key.data(), L);
            PutBE32(e + L, ce.recno);
            PutBE32(e + L + 4, ce.child);
            e += L + 8;
        }
        file_.Write(n.offset, p, kPage);
        return;
    }
    char pad = tag.spec.numeric ? '\0' : ' ';
    LeafLayout lay = Layout(n.entries, L, pad);
    PutLE16(p + 12, uint16_t(kLeafData - lay.bytes));
    PutLE32(p + 14, lay.recBits >= 32 ? 0xFFFFFFFF : (1u << lay.recBits) - 1);
    p[18] = uint8_t((1u << lay.dupBits) - 1);
    p[19] = uint8_t((1u << lay.dupBits) - 1);
    p[20] = uint8_t(lay.recBits);
    p[21] = uint8_t(lay.dupBits);
    p[22] = uint8_t(lay.dupBits);
    p[23] = uint8_t(lay.info);
    size_t keyEnd = kPage;
    const std::string* prev = nullptr;
    for (size_t i = 0; i < n.entries.size(); ++i) {
        const CdxEntry& e = n.entries[i];
        size_t dup = 0;
        if (prev)
            while (dup < L && (*prev)[dup] == e.key[dup]) ++dup;
        size_t trail = 0;
        while (trail < L - dup && e.key[L - 1 - trail] == pad) ++trail;
        size_t len = L - dup - trail;
        keyEnd -= len;
        std::memcpy(p + keyEnd, e.key.data() + dup, len);
        uint64_t v = uint64_t(e.recno) | (uint64_t(dup) << lay.recBits) |
                     (uint64_t(trail) << (lay.recBits + lay.dupBits));
        for (unsigned b = 0; b < lay.info; ++b) p[24 + i * lay.info + b] = uint8_t(v >> (8 * b));
        prev = &e.key;
    }
    file_.Write(n.offset, p, kPage);
}

uint32_t Cdx::AllocPage(uint32_t header) {
    const uint8_t* h = file_.Data(header, 8);
    if (!h) Broken("tag header past the end of the file");
    uint32_t free = GetLE32(h + 4);
    uint8_t b[4];
    if (free != kNone && free % kPage == 0 && free >= kHeaderSize) {
        const uint8_t* fp = file_.Data(free, kPage);
        if (fp) {
            PutLE32(b, GetLE32(fp + 4));
            file_.Write(header + 4, b, 4);
            return free;
        }
    }
    uint64_t size = (file_.Size() + kPage - 1) / kPage * kPage;
    if (size >= 0xFFFFFE00u) Broken("the index is full");
    uint8_t zero[kPage] = {};
    file_.Write(size, zero, kPage);
    return uint32_t(size);
}

std::vector<uint32_t> Cdx::ReservePages(uint32_t header, size_t count) {
    std::vector<uint32_t> pages;
    if (count == 0) return pages;
    const uint8_t* h = file_.Data(header, 8);
    if (!h) Broken("tag header past the end of the file");
    uint8_t freeHead[4];
    std::memcpy(freeHead, h + 4, 4);
    uint64_t size = file_.Size();
    try {
        while (pages.size() < count) pages.push_back(AllocPage(header));
    } catch (...) {
        // Pages taken from the free list go back to it; new ones at the end go.
        try {
            file_.Write(header + 4, freeHead, 4);
            if (file_.Size() > size) file_.Truncate(size);
        } catch (const Error&) {
        }
        throw;
    }
    return pages;
}

void Cdx::FreePage(uint32_t header, uint32_t page) {
    const uint8_t* h = file_.Data(header, 8);
    if (!h) Broken("tag header past the end of the file");
    uint8_t p[kPage] = {};
    PutLE16(p, 0xFFFF);
    PutLE32(p + 4, GetLE32(h + 4));
    file_.Write(page, p, kPage);
    uint8_t b[4];
    PutLE32(b, page);
    file_.Write(header + 4, b, 4);
}

Cdx::Node Cdx::Descend(const Tag& tag, const std::string& key, uint32_t recno,
                       std::vector<std::pair<uint32_t, size_t>>* path) {
    // Each interior entry holds the highest key below it: take the first
    // not below the target, the last when every one is. Interior pages are
    // read in place; only the leaf is decoded.
    const size_t L = tag.spec.keyLength;
    uint32_t off = Root(tag);
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) Broken("the tree is too deep");
        if (off % kPage != 0 || off < kHeaderSize) Broken("page pointer " + std::to_string(off));
        const uint8_t* p = file_.Data(off, kPage);
        if (!p) Broken("page " + std::to_string(off) + " lies past the end of the file");
        uint16_t attr = GetLE16(p);
        if (attr > 3) Broken("page " + std::to_string(off) + " has a bad type");
        if (attr & kAttrLeaf) return ReadNode(off, tag);
        size_t count = GetLE16(p + 2);
        if (count == 0) Broken("empty interior page " + std::to_string(off));
        if (count * (L + 8) > kInteriorData) Broken("page " + std::to_string(off) + " holds too many keys");
        const uint8_t* e = p + 12;
        size_t i = 0;
        for (; i + 1 < count; ++i, e += L + 8) {
            size_t n = std::min(L, key.size());
            int c = std::memcmp(e, key.data(), n);
            if (c == 0) c = L < key.size() ? -1 : (L > key.size() ? 1 : 0);
            if (c == 0) {
                uint32_t r = GetBE32(e + L);
                c = r < recno ? -1 : (r > recno ? 1 : 0);
            }
            if (c >= 0) break;
        }
        if (path) path->emplace_back(off, i);
        off = GetBE32(e + L + 4);
    }
}

void Cdx::Insert(int tagIndex, const std::string& keyIn, uint32_t recno) {
    const Tag& tag = tags_.at(size_t(tagIndex));
    std::string key = keyIn;
    key.resize(tag.spec.keyLength, tag.spec.numeric ? '\0' : ' ');
    std::vector<std::pair<uint32_t, size_t>> path;
    Node cur = Descend(tag, key, recno, &path);
    auto pos = std::lower_bound(cur.entries.begin(), cur.entries.end(), key,
                                [&](const CdxEntry& e, const std::string& k) { return CompareKey(e.key, e.recno, k, recno) < 0; });
    if (pos != cur.entries.end() && pos->recno == recno && pos->key == key) return;
    cur.entries.insert(pos, CdxEntry{key, recno, 0});

    // Every page the splits need is taken before the first page changes, so
    // a write that fails (a full disk) leaves the tree as it was.
    size_t need = 0;
    if (!Fits(cur, tag)) {
        need = 1;
        size_t level = path.size();
        for (; level > 0; --level) {
            const uint8_t* pp = file_.Data(path[level - 1].first, kPage);
            if (!pp) Broken("page " + std::to_string(path[level - 1].first) + " lies past the end of the file");
            if ((size_t(GetLE16(pp + 2)) + 1) * (tag.spec.keyLength + 8) <= kInteriorData) break;
            ++need;
        }
        if (level == 0) ++need;  // the root splits: a new root above
    }
    std::vector<uint32_t> spare = ReservePages(tag.header, need);
    auto take = [&] {
        if (spare.empty()) Broken("a split needs more pages than it reserved");
        uint32_t page = spare.back();
        spare.pop_back();
        return page;
    };

    for (;;) {
        std::optional<Node> right;
        if (!Fits(cur, tag)) {
            Node r;
            r.offset = take();
            r.attr = uint16_t(cur.attr & ~kAttrRoot);
            cur.attr = r.attr;
            size_t half = cur.entries.size() / 2;
            r.entries.assign(std::make_move_iterator(cur.entries.begin() + long(half)),
                             std::make_move_iterator(cur.entries.end()));
            cur.entries.resize(half);
            r.left = cur.offset;
            r.right = cur.right;
            if (cur.right != kNone) {
                Node after = ReadNode(cur.right, tag);
                after.left = r.offset;
                WriteNode(after, tag);
            }
            cur.right = r.offset;
            WriteNode(r, tag);
            right = std::move(r);
        }
        WriteNode(cur, tag);
        if (path.empty()) {
            if (right) {
                Node root;
                root.offset = take();
                root.attr = kAttrRoot;
                root.entries.push_back({cur.entries.back().key, cur.entries.back().recno, cur.offset});
                root.entries.push_back({right->entries.back().key, right->entries.back().recno, right->offset});
                WriteNode(root, tag);
                uint8_t b[4];
                PutLE32(b, root.offset);
                file_.Write(tag.header, b, 4);
            }
            return;
        }
        auto [parentOffset, i] = path.back();
        path.pop_back();
        const CdxEntry& last = cur.entries.back();
        if (!right) {
            // Most inserts stop here: the parent's bound still covers the page.
            const uint8_t* pe = file_.Data(parentOffset, kPage);
            if (!pe) Broken("page " + std::to_string(parentOffset) + " lies past the end of the file");
            const uint8_t* e = pe + 12 + i * (tag.spec.keyLength + 8);
            std::string sepKey(reinterpret_cast<const char*>(e), tag.spec.keyLength);
            if (CompareKey(last.key, last.recno, sepKey, GetBE32(e + tag.spec.keyLength)) <= 0) return;
        }
        Node parent = ReadNode(parentOffset, tag);
        if (i >= parent.entries.size()) Broken("page " + std::to_string(parentOffset) + " changed under a write");
        CdxEntry& sep = parent.entries[i];
        sep.key = last.key;
        sep.recno = last.recno;
        if (right)
            parent.entries.insert(parent.entries.begin() + long(i) + 1,
                                  CdxEntry{right->entries.back().key, right->entries.back().recno, right->offset});
        cur = std::move(parent);
    }
}

void Cdx::Remove(int tagIndex, const std::string& keyIn, uint32_t recno) {
    const Tag& tag = tags_.at(size_t(tagIndex));
    std::string key = keyIn;
    key.resize(tag.spec.keyLength, tag.spec.numeric ? '\0' : ' ');
    std::vector<std::pair<uint32_t, size_t>> path;
    Node cur = Descend(tag, key, recno, &path);
    auto it = std::find_if(cur.entries.begin(), cur.entries.end(),
                           [&](const CdxEntry& e) { return e.recno == recno && e.key == key; });
    if (it == cur.entries.end()) return;
    cur.entries.erase(it);
    while (cur.entries.empty() && !path.empty()) {
        // Unlink the empty page from its level and drop it from its parent.
        if (cur.left != kNone) {
            Node l = ReadNode(cur.left, tag);
            l.right = cur.right;
            WriteNode(l, tag);
        }
        if (cur.right != kNone) {
            Node r = ReadNode(cur.right, tag);
            r.left = cur.left;
            WriteNode(r, tag);
        }
        FreePage(tag.header, cur.offset);
        auto [parentOffset, i] = path.back();
        path.pop_back();
        Node parent = ReadNode(parentOffset, tag);
        if (i >= parent.entries.size()) Broken("page " + std::to_string(parentOffset) + " changed under a write");
        parent.entries.erase(parent.entries.begin() + long(i));
        cur = std::move(parent);
    }
    if (cur.entries.empty() && (cur.attr & kAttrRoot)) {
        cur.attr = kAttrRoot | kAttrLeaf;
        cur.left = cur.right = kNone;
    }
    WriteNode(cur, tag);
}

void Cdx::LoadLeaf(Cursor& c, uint32_t page) {
    Node n = ReadNode(page, tags_.at(size_t(c.tag)));
    if (!n.leaf()) Broken("sibling of a leaf is no leaf");
    c.page = page;
    c.entries = std::move(n.entries);
    c.left = n.left;
    c.right = n.right;
}

void Cdx::SeekGE(Cursor& c, int tagIndex, const std::string& key, uint32_t recno) {
    c.tag = tagIndex;
    Node n = Descend(tags_.at(size_t(tagIndex)), key, recno, nullptr);
    c.page = n.offset;
    c.entries = std::move(n.entries);
    c.left = n.left;
    c.right = n.right;
    c.index = 0;
    while (c.index < int(c.entries.size()) &&
           CompareKey(c.entries[size_t(c.index)].key, c.entries[size_t(c.index)].recno, key, recno) < 0)
        ++c.index;
    if (c.index >= int(c.entries.size())) {
        c.index = int(c.entries.size()) - 1;
        Next(c);
    }
}

void Cdx::First(Cursor& c, int tagIndex) { SeekGE(c, tagIndex, std::string(), 0); }

void Cdx::Last(Cursor& c, int tagIndex) {
    c.tag = tagIndex;
    const Tag& tag = tags_.at(size_t(tagIndex));
    uint32_t off = Root(tag);
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) Broken("the tree is too deep");
        Node n = ReadNode(off, tag);
        if (n.leaf()) {
            LoadLeaf(c, off);
            break;
        }
        if (n.entries.empty()) Broken("empty interior page " + std::to_string(off));
        off = n.entries.back().child;
    }
    c.index = int(c.entries.size());
    Prior(c);
}

void Cdx::Next(Cursor& c) {
    ++c.index;
    if (c.index < int(c.entries.size())) return;
    // Crossing to the next leaf: its keys must lie above the last one seen,
    // so a damaged chain cannot loop.
    std::optional<CdxEntry> last;
    if (!c.entries.empty()) last = c.entries.back();
    int guard = 0;
    while (c.index >= int(c.entries.size())) {
        if (c.right == kNone) {
            c.index = int(c.entries.size());
            return;
        }
        if (++guard > 100000) Broken("the leaf chain loops");
        LoadLeaf(c, c.right);
        c.index = 0;
    }
    if (last && CompareKey(last->key, last->recno, c.entries.front().key, c.entries.front().recno) >= 0)
        Broken("leaf page " + std::to_string(c.page) + " is out of order");
}

void Cdx::Prior(Cursor& c) {
    --c.index;
    if (c.index >= 0) return;
    std::optional<CdxEntry> first;
    if (!c.entries.empty()) first = c.entries.front();
    int guard = 0;
    while (c.index < 0) {
        if (c.left == kNone) {
            c.index = -1;
            return;
        }
        if (++guard > 100000) Broken("the leaf chain loops");
        LoadLeaf(c, c.left);
        c.index = int(c.entries.size()) - 1;
    }
    if (first && CompareKey(c.entries.back().key, c.entries.back().recno, first->key, first->recno) >= 0)
        Broken("leaf page " + std::to_string(c.page) + " is out of order");
}

std::vector<CdxEntry> Cdx::All(int tag) {
    std::vector<CdxEntry> out;
    Cursor c;
    for (First(c, tag); c.valid(); Next(c)) out.push_back(c.current());
    return out;
}

}  // namespace telvo::xbase::detail
