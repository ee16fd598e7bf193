#include "notifier/rules.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "common/text.h"
#include "notifier/userfiles.h"
#include "notifier/utils.h"
#include "platform/folders.h"

namespace telvo::notifier {

namespace {
constexpr uint32_t kMatchLimit = 200000;
constexpr uint32_t kDepthLimit = 5000;
constexpr size_t kMaxCached = 256;

pcre2_code* Compile(const std::string& pattern, std::string* error) {
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANYCRLF);
    int err = 0;
    PCRE2_SIZE off = 0;
    pcre2_code* code = pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
        PCRE2_CASELESS | PCRE2_MULTILINE | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &err, &off, cc);
    pcre2_compile_context_free(cc);
    if (!code && error) {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(err, buf, sizeof buf);
        *error = std::string(reinterpret_cast<char*>(buf)) + " at offset " + std::to_string(off);
    }
    return code;
}
}  // namespace

struct RegexCache::Impl {
    std::map<std::string, pcre2_code*> codes;  // nullptr: does not compile
    pcre2_match_context* mctx = nullptr;
    ~Impl() {
        for (auto& [k, c] : codes)
            if (c) pcre2_code_free(c);
        pcre2_match_context_free(mctx);
    }
};

RegexCache::RegexCache() : d_(std::make_unique<Impl>()) {
    d_->mctx = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(d_->mctx, kMatchLimit);
    pcre2_set_depth_limit(d_->mctx, kDepthLimit);
}

RegexCache::~RegexCache() = default;

bool RegexCache::Matches(const std::string& pattern, const std::string& subject) {
    auto it = d_->codes.find(pattern);
    if (it == d_->codes.end()) {
        if (d_->codes.size() >= kMaxCached) {
            for (auto& [k, c] : d_->codes)
                if (c) pcre2_code_free(c);
            d_->codes.clear();
        }
        it = d_->codes.emplace(pattern, Compile(pattern, nullptr)).first;
    }
    if (!it->second) return false;
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(it->second, nullptr);
    int rc = pcre2_match(it->second, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                         0, 0, md, d_->mctx);
    pcre2_match_data_free(md);
    return rc >= 0;
}

std::string RegexCache::SyntaxError(const std::string& pattern) {
    std::string error;
    pcre2_code* code = Compile(pattern, &error);
    if (code) pcre2_code_free(code);
    return code ? std::string() : error;
}

std::string GetRuleAreaText(const ParsedMessage& msg, TRuleArea area) {
    switch (area) {
        case raFrom: return msg.FromText;
        case raSubject: return msg.Subject;
        case raTo: return msg.ToRaw;
        case raCC: return msg.CC;
        case raFromName: return msg.FromName;
        case raFromAddress: return msg.FromAddress;
        case raBody: return msg.Body;
        case raHeader:
        case raStatus:
        default: return msg.Header;
    }
}

bool CheckRuleRow(const std::string& areaText, TRuleCompare compare, bool ruleNot,
                  const std::string& text, RegexCache& regex) {
    bool r = false;
    switch (compare) {
        case rcContains: r = ContainsText(areaText, text); break;
        case rcEquals: r = SameText(areaText, text); break;
        case rcWildcard: r = CheckWildcard(areaText, text); break;
        case rcEmpty: r = areaText.empty(); break;
        case rcRegExpr: r = regex.Matches(text, areaText); break;
        default: r = false;
    }
    return ruleNot ? !r : r;
}

static bool RowHolds(const TRuleRow& row, const TMailItem& item, const ParsedMessage& msg,
                     RegexCache& regex) {
    if (row.Area == raStatus) {
        auto n = StrToIntOpt(row.Text);
        if (!n) return false;  // a broken row matches nothing, not even inverted
        int ordinal = int(*n & 0xFF);
        bool has = ordinal <= 7 && (item.GetStatusSet() & (1u << ordinal));
        return row.RuleNot ? !has : has;
    }
    return CheckRuleRow(GetRuleAreaText(msg, row.Area), row.Compare, row.RuleNot, row.Text, regex);
}

bool CheckRule(const TRuleItem& rule, const TMailItem& item, const ParsedMessage& msg,
               RegexCache& regex) {
    if (rule.Operator == roAll) {
        for (auto& row : rule.Rows)
            if (!RowHolds(row, item, msg, regex)) return false;
        return true;
    }
    for (auto& row : rule.Rows)
        if (RowHolds(row, item, msg, regex)) return true;
    return false;
}

static bool HoldsForEveryMessage(const TRuleRow& row) {
    if (row.RuleNot || row.Area == raStatus) return false;
    switch (row.Compare) {
        case rcContains:
        case rcRegExpr: return row.Text.empty();
        case rcWildcard: return !row.Text.empty() && row.Text.find_first_not_of('*') == std::string::npos;
        default: return false;
    }
}

bool MatchesEveryMessage(const TRuleItem& rule) {
    if (rule.Operator == roAll)
        return std::all_of(rule.Rows.begin(), rule.Rows.end(), HoldsForEveryMessage);
    return std::any_of(rule.Rows.begin(), rule.Rows.end(), HoldsForEveryMessage);
}

bool InWhiteBlackList(const std::vector<std::string>& list, const std::string& email) {
    for (auto& pattern : list) {
        std::string p = Trim(pattern);
        if (!p.empty() && CheckWildcard(email, p)) return true;
    }
    return false;
}

static std::string LogField(const std::string& s) {
    // one entry stays one line of six fields
    return CharsReplace(s, "\t\r\n", ' ');
}

void AppendRuleLog(const std::string& path, const std::string& action, const std::string& rule,
                   const std::string& from, const std::string& subject,
                   const std::string& account) {
    std::string line;
    if (!platform::FileExists(path)) line = "Date\tAction\tRuleName\tFrom\tSubject\tAccount\r\n";
    line += LogField(DateTimeToStr(Now())) + "\t" + LogField(action) + "\t" + LogField(rule) +
            "\t" + LogField(from) + "\t" + LogField(subject) + "\t" + LogField(account) + "\r\n";
    AppendUserFile(path, line);
}

RuleProgram ExpandRuleProgram(const std::string& exe, const PlaceholderValues& v) {
    RuleProgram out;
    std::string params;
    if (UpperCase(exe).find(".EXE") != std::string::npos) {
        SplitExeParams(exe, out.Program, params);
        out.Args = SplitCommandLine(params);
    } else {
        auto all = SplitCommandLine(exe);
        if (!all.empty()) {
            out.Program = all[0];
            out.Args.assign(all.begin() + 1, all.end());
        }
    }
    auto noQuotes = [](const std::string& s) { return StringReplaceAll(s, "\"", ""); };
    const std::pair<const char*, std::string> table[] = {
        {"%ACCOUNT%", v.Account},
        {"%ACCOUNTNUM%", v.AccountNum},
        {"%FROM%", noQuotes(v.From)},
        {"%FROMADDRESS%", noQuotes(v.FromAddress)},
        {"%TO%", noQuotes(v.To)},
        {"%SUBJECT%", noQuotes(v.Subject)},
        {"%DATE%", noQuotes(v.Date)},
        {"%SIZE%", v.Size},
        {"%MSGID%", noQuotes(v.MsgID)},
        {"%UID%", noQuotes(v.UID)},
        {"%MSGNUM%", v.MsgNum},
    };
    for (auto& arg : out.Args) {
        // one pass over the argument: an inserted value is never expanded again
        std::string result;
        size_t i = 0;
        while (i < arg.size()) {
            bool done = false;
            if (arg[i] == '%') {
                for (auto& [name, value] : table) {
                    size_t len = std::strlen(name);
                    if (arg.size() - i >= len && SameText(std::string_view(arg).substr(i, len), name)) {
                        result += value;
                        i += len;
                        done = true;
                        break;
                    }
                }
            }
            if (!done) result += arg[i++];
        }
        arg = result;
    }
    return out;
}

}  // namespace telvo::notifier
