#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "table_impl.h"
#include "common/text.h"

namespace telvo::xbase {

using namespace detail;

namespace {

struct Token {
    std::string text;
    bool literal = false;  // quoted text or an argument: never a keyword
    bool argument = false;  // given apart from the command: taken as it is
};

std::vector<Token> Tokenize(std::string_view cmd, const std::vector<std::string>& args) {
    std::vector<Token> out;
    size_t argIndex = 0;
    size_t i = 0;
    auto bad = [&](const std::string& why) { throw Error("command \"" + std::string(cmd) + "\": " + why); };
    while (i < cmd.size()) {
        unsigned char c = static_cast<unsigned char>(cmd[i]);
        if (c <= ' ') {
            ++i;
            continue;
        }
        if (c == '"' || c == '\'' || c == '[') {
            char close = c == '[' ? ']' : char(c);
            size_t end = cmd.find(close, i + 1);
            if (end == std::string_view::npos) bad("a quote is not closed");
            // A quote inside a quoted name would let a path end the literal
            // early and leave the rest as command text.
            if (end + 1 < cmd.size() && static_cast<unsigned char>(cmd[end + 1]) > ' ')
                bad("text follows a quoted literal");
            out.push_back({std::string(cmd.substr(i + 1, end - i - 1)), true});
            i = end + 1;
            continue;
        }
        if (c == '?') {
            if (argIndex >= args.size()) bad("an argument is missing");
            out.push_back({args[argIndex++], true, true});
            ++i;
            continue;
        }
        if (c == ',' || c == '(' || c == ')') {
            out.push_back({std::string(1, char(c)), false});
            ++i;
            continue;
        }
        size_t b = i;
        while (i < cmd.size() && static_cast<unsigned char>(cmd[i]) > ' ' && !std::strchr("\"'[?,()", cmd[i])) ++i;
        out.push_back({std::string(cmd.substr(b, i - b)), false});
    }
    if (argIndex != args.size()) bad("more arguments than \"?\" places");
    return out;
}

// A keyword in the xBase manner: any case, shortened to four letters or more.
bool Is(const Token& t, const char* word) {
    if (t.literal) return false;
    size_t n = t.text.size(), w = std::strlen(word);
    if (n > w || (n < 4 && n != w)) return false;
    return ::strncasecmp(t.text.c_str(), word, n) == 0;
}

TableDef DefinitionOf(Table& t) {
    TableDef d;
    for (int i = 0; i < t.FieldCount(); ++i) d.fields.push_back(t.FieldDefAt(i));
    d.tags = t.Tags();
    return d;
}

// Copies one field between records of possibly different structure.
void CopyValue(FieldRef from, FieldRef to) {
    if (from.IsNull()) {
        to.SetNull();
        return;
    }
    FieldType ft = from.Def().type, tt = to.Def().type;
    auto isMemo = [](FieldType x) { return x == FieldType::Memo || x == FieldType::General; };
    auto isDate = [](FieldType x) { return x == FieldType::Date || x == FieldType::DateTime; };
    auto isNum = [](FieldType x) {
        return x == FieldType::Numeric || x == FieldType::Float || x == FieldType::Integer || x == FieldType::Double;
    };
    try {
        if ((ft == FieldType::Character || ft == FieldType::Memo) && tt != FieldType::General) {
            // Tables from the old system hold text in the Windows code page;
            // ours hold UTF-8.
            std::string text = from.AsBytes();
            if (!IsValidUtf8(text)) text = Cp1252ToUtf8(text);
            to.SetString(text);
        } else if (isMemo(ft) || isMemo(tt))
            to.SetBytes(from.AsBytes());
        else if (isDate(ft) && isDate(tt))
            to.SetDateTime(from.AsDateTime());
        else if (isNum(ft) && isNum(tt))
            to.SetDouble(from.AsDouble());
        else if (ft == FieldType::Logical && tt == FieldType::Logical)
            to.SetBoolean(from.AsBoolean());
        else
            to.SetString(from.AsString());
    } catch (const Error&) {
        // A value the new structure cannot hold is left empty, as an
        // append from another structure does.
        to.SetNull();
    }
}

}  // namespace

struct Executor::Impl {
    EngineSettings settings;
    std::string folder;
    std::unique_ptr<Table> table;
    bool deletedHidden = false;  // SET DELETED, off as in the command language

    // Command text may spell folders the old way, with backslashes; an
    // argument is a path of this system and is taken as it is.
    std::string Resolve(const Token& name) const {
        std::string p = name.text;
        if (!name.argument) std::replace(p.begin(), p.end(), '\\', '/');
        if (p.empty()) throw Error("a table name is missing");
        if (p[0] != '/') p = folder + "/" + p;
        auto slash = p.rfind('/');
        if (p.find('.', slash) == std::string::npos) p += ".dbf";
        return FindFileNoCase(p);
    }

    Table& Current() {
        if (!table || !table->Active()) throw Error("no table is in use");
        return *table;
    }

    void Use(const std::vector<Token>& t) {
        table.reset();
        if (t.size() == 1) return;
        bool excl = false;
        for (size_t i = 2; i < t.size(); ++i) {
            if (Is(t[i], "exclusive"))
                excl = true;
            else if (Is(t[i], "shared"))
                excl = false;
            else if (!Is(t[i], "again"))
                throw Error("use: unexpected \"" + t[i].text + "\"");
        }
        EngineSettings s = settings;
        s.showDeleted = !deletedHidden;
        auto tb = std::make_unique<Table>(s);
        tb->Open(Resolve(t[1]), !excl);
        table = std::move(tb);
    }

    void AppendFrom(const Token& source) {
        Table& dst = Current();
        EngineSettings s = settings;
        s.showDeleted = !deletedHidden;
        Table src(s);
        src.Open(Resolve(source), true, true);
        std::vector<std::pair<int, int>> map;
        for (int i = 0; i < src.FieldCount(); ++i) {
            int j = dst.FieldIndex(src.FieldDefAt(i).name);
            if (j >= 0) map.push_back({i, j});
        }
        std::string tag = dst.Tag();
        for (src.SetTag(""), src.First(); !src.Eof(); src.Next()) {
            dst.Append();
            for (auto [i, j] : map) CopyValue(src.Field(i), dst.Field(j));
            dst.Post();
            if (src.IsDeleted()) dst.Delete();
        }
        dst.SetTag(tag);
    }

    // Rewrites the table in use, keeping the records for which keep() holds.
    template <class Keep>
    void Rewrite(Keep keep) {
        Table& cur = Current();
        if (cur.impl_->shared) throw Error(cur.Path() + ": the table must be in use exclusively");
        std::string path = cur.Path();
        TableDef def = DefinitionOf(cur);
        std::string tmp = PackTemporary(path);
        try {
            // The packed set takes the mode of the table it replaces.
            CreateTable(tmp, def, ModeOf(path));
            EngineSettings s = settings;
            s.showDeleted = true;
            Table out(s);
            out.Open(tmp, false);
            cur.SetTag("");
            for (cur.First(); !cur.Eof(); cur.Next()) {
                if (!keep(cur)) continue;
                out.Append();
                for (int i = 0; i < cur.FieldCount(); ++i) CopyValue(cur.Field(i), out.Field(i));
                out.Post();
            }
            out.Flush();
            // The new files replace the old ones as one set; both tables stay
            // open exclusively until then, so an opener meanwhile waits
            // whichever file it finds.
            CommitPack(path);
        } catch (...) {
            SweepPackTemporaries(path);  // none once the set is marked
            throw;
        }
        table.reset();
        EngineSettings s = settings;
        s.showDeleted = !deletedHidden;
        auto tb = std::make_unique<Table>(s);
        tb->Open(path, false);
        table = std::move(tb);
    }

    void Select(const std::vector<Token>& t) {
        // SELECT [DISTINCT] * FROM <table> [DISTINCT] [ORDER BY <field>] INTO TABLE <name>
        bool distinct = false;
        Token from;
        std::string order, into;
        size_t i = 1;
        auto need = [&](bool ok) {
            if (!ok) throw Error("select: only \"SELECT * FROM table [DISTINCT] [ORDER BY field] INTO TABLE name\" is known");
        };
        if (i < t.size() && Is(t[i], "distinct")) distinct = true, ++i;
        need(i < t.size() && t[i].text == "*");
        ++i;
        need(i + 1 < t.size() && Is(t[i], "from"));
        from = t[i + 1];
        i += 2;
        while (i < t.size()) {
            if (Is(t[i], "distinct")) {
                distinct = true;
                ++i;
            } else if (Is(t[i], "order") && i + 2 < t.size() && Is(t[i + 1], "by")) {
                order = t[i + 2].text;
                i += 3;
            } else if (Is(t[i], "into") && i + 2 < t.size() && Is(t[i + 1], "table")) {
                into = t[i + 2].text;
                i += 3;
            } else {
                need(false);
            }
        }
        need(!into.empty());
        EngineSettings s = settings;
        s.showDeleted = !deletedHidden;
        Table src(s);
        src.Open(Resolve(from), true, true);
        int orderField = order.empty() ? -1 : src.FieldIndex(order);
        if (!order.empty() && orderField < 0) throw Error("select: no field " + order + " in " + from.text);
        struct Row {
            std::vector<std::string> values;
            std::vector<bool> nulls;
        };
        std::vector<Row> rows;
        for (src.First(); !src.Eof(); src.Next()) {
            Row r;
            for (int f = 0; f < src.FieldCount(); ++f) {
                r.nulls.push_back(src.Field(f).IsNull());
                r.values.push_back(src.Field(f).AsBytes());
            }
            rows.push_back(std::move(r));
        }
        if (orderField >= 0)
            std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
                return a.values[size_t(orderField)] < b.values[size_t(orderField)];
            });
        if (distinct) {
            std::vector<Row> unique;
            std::set<std::pair<std::vector<std::string>, std::vector<bool>>> seen;
            for (auto& r : rows) {
                if (!seen.insert({r.values, r.nulls}).second) continue;
                unique.push_back(std::move(r));
            }
            rows = std::move(unique);
        }
        TableDef def = DefinitionOf(src);
        def.tags.clear();
        std::string target = into;
        std::replace(target.begin(), target.end(), '\\', '/');
        if (target[0] != '/') target = folder + "/" + target;
        if (target.find('.', target.rfind('/')) == std::string::npos) target += ".dbf";
        target = FindFileNoCase(target);
        Table::Create(target, def);
        Table out(settings);
        out.Open(target, false);
        for (auto& r : rows) {
            out.Append();
            for (int f = 0; f < out.FieldCount(); ++f) {
                if (r.nulls[size_t(f)])
                    out.Field(f).SetNull();
                else
                    out.Field(f).SetBytes(r.values[size_t(f)]);
            }
            out.Post();
        }
    }

    void Set(const std::vector<Token>& t) {
        if (t.size() < 2) throw Error("set: a setting is missing");
        if (Is(t[1], "default")) {
            size_t i = 2;
            if (i < t.size() && Is(t[i], "to")) ++i;
            if (i >= t.size()) throw Error("set default: the folder is missing");
            std::string f = t[i].text;
            if (!t[i].argument) std::replace(f.begin(), f.end(), '\\', '/');
            while (f.size() > 1 && f.back() == '/') f.pop_back();
            if (!std::filesystem::is_directory(f)) throw Error("set default: no folder " + f);
            folder = f;
            return;
        }
        if (Is(t[1], "deleted")) {
            if (t.size() > 2) deletedHidden = Is(t[2], "on");
            return;
        }
        // Settings with no bearing on how our tables are stored.
        for (const char* known : {"safety", "sysformats", "point", "exclusive", "talk", "century", "date",
                                  "collate", "cpdialog", "notify", "optimize", "multilocks", "reprocess"})
            if (Is(t[1], known)) return;
        throw Error("set: unknown setting " + t[1].text);
    }
};

Executor::Executor() : Executor(DefaultSettings()) {}
Executor::Executor(const EngineSettings& settings) : impl_(std::make_unique<Impl>()) {
    impl_->settings = settings;
    impl_->folder = std::filesystem::current_path().string();
}
Executor::~Executor() = default;
const std::string& Executor::DefaultFolder() const { return impl_->folder; }

void Executor::Execute(std::string_view command, const std::vector<std::string>& args) {
    auto& x = *impl_;
    std::vector<Token> t = Tokenize(command, args);
    if (t.empty()) return;
    auto bad = [&] { throw Error("command \"" + std::string(command) + "\" is not known"); };
    const Token& w = t[0];
    if (Is(w, "use")) {
        x.Use(t);
    } else if (Is(w, "set")) {
        x.Set(t);
    } else if (Is(w, "append")) {
        if (t.size() != 3 || !Is(t[1], "from")) bad();
        x.AppendFrom(t[2]);
    } else if (Is(w, "zap")) {
        if (t.size() != 1) bad();
        x.Rewrite([](Table&) { return false; });
    } else if (Is(w, "pack")) {
        if (t.size() != 1) bad();
        x.Rewrite([](Table& tb) { return !tb.IsDeleted(); });
    } else if (Is(w, "go") || Is(w, "goto")) {
        if (t.size() != 2) bad();
        Table& tb = x.Current();
        if (Is(t[1], "top"))
            tb.First();
        else if (Is(t[1], "bottom"))
            tb.Last();
        else
            tb.Go(uint32_t(std::stoul(t[1].text)));
    } else if (Is(w, "skip")) {
        if (t.size() > 2) bad();
        x.Current().Skip(t.size() == 2 ? std::stoll(t[1].text) : 1);
    } else if (Is(w, "delete") || Is(w, "recall")) {
        Table& tb = x.Current();
        bool del = Is(w, "delete");
        auto mark = [&] { del ? tb.Delete() : tb.Recall(); };
        if (t.size() == 1) {
            if (!tb.Eof()) mark();
        } else if (t.size() == 3 && Is(t[1], "next")) {
            long n = std::stol(t[2].text);
            for (long i = 0; i < n && !tb.Eof(); ++i) {
                uint32_t at = tb.RecNo();
                mark();
                // Delete moves on when deleted records are hidden; else step.
                if (tb.RecNo() == at) tb.Next();
            }
        } else if (t.size() == 2 && Is(t[1], "all")) {
            for (tb.First(); !tb.Eof();) {
                uint32_t at = tb.RecNo();
                mark();
                if (tb.RecNo() == at) tb.Next();
            }
        } else {
            bad();
        }
    } else if (Is(w, "close")) {
        x.table.reset();
    } else if (Is(w, "clear")) {
        // Memory variables: there are none.
    } else if (Is(w, "select")) {
        x.Select(t);
    } else {
        bad();
    }
}

}  // namespace telvo::xbase
