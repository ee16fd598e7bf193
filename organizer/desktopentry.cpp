#include "desktopentry.h"

#include "common/inifile.h"
#include "common/text.h"

namespace telvo::gadgets {

namespace {

// The string escapes of a value: \s \n \t \r \\.
std::string Unescape(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const char c = v[++i];
        switch (c) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default: out += '\\'; out += c; break;
        }
    }
    return out;
}

// The raw value of a key of the group; localised keys ("Name[de]") are other keys.
std::string Key(const IniDocument::Section& group, const char* key) {
    for (const IniDocument::Entry& e : group.entries)
        if (e.key == key) return Unescape(e.value);
    return {};
}

}  // namespace

std::optional<DesktopEntry> ReadDesktopEntry(const std::string& text) {
    const IniDocument doc = IniDocument::Parse(text);
    const IniDocument::Section* group = nullptr;
    for (const IniDocument::Section& s : doc.Sections())
        if (!s.leading && s.name == "Desktop Entry") {
            group = &s;
            break;
        }
    if (!group) return std::nullopt;
    DesktopEntry e;
    e.type = Key(*group, "Type");
    e.name = Key(*group, "Name");
    e.exec = Key(*group, "Exec");
    e.path = Key(*group, "Path");
    e.url = Key(*group, "URL");
    e.icon = Key(*group, "Icon");
    e.terminal = Key(*group, "Terminal") == "true";
    return e;
}

std::optional<std::vector<std::string>> SplitExec(const std::string& exec) {
    std::vector<std::string> args;
    std::string arg;
    bool inArg = false, quoted = false, onlyCode = true, hadCode = false;
    auto finish = [&] {
        // An argument that was only field codes goes with them.
        if (inArg && !(hadCode && onlyCode && arg.empty())) args.push_back(arg);
        arg.clear();
        inArg = quoted = hadCode = false;
        onlyCode = true;
    };
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
                arg += exec[++i];
            } else {
                arg += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            finish();
            continue;
        }
        inArg = true;
        if (c == '"') {
            quoted = true;
            onlyCode = false;
            continue;
        }
        if (c == '%' && i + 1 < exec.size()) {
            const char code = exec[i + 1];
            ++i;
            if (code == '%') {
                arg += '%';
                onlyCode = false;
            } else {
                hadCode = true;  // dropped, known or not
            }
            continue;
        }
        arg += c;
        onlyCode = false;
    }
    if (quoted) return std::nullopt;
    finish();
    if (args.empty()) return std::nullopt;
    return args;
}

EntryCall EntryLaunch(const DesktopEntry& entry, const std::string& programFolder,
                      const std::function<bool(const std::string&)>& isProgram) {
    EntryCall call;
    if (entry.type == "Link") {
        if (Trim(entry.url).empty()) call.refusal = "The entry \"" + entry.name + "\" names no address.";
        else call.url = Trim(entry.url);
        return call;
    }
    if (!entry.type.empty() && entry.type != "Application") {
        call.refusal = "The entry \"" + entry.name + "\" starts no program.";
        return call;
    }
    const auto args = SplitExec(entry.exec);
    if (!args) {
        call.refusal = "The entry \"" + entry.name + "\" has no program line that can be read.";
        return call;
    }
    std::string program = (*args)[0];
    if (program.find('/') == std::string::npos) {
        const std::string base =
            programFolder.empty() || programFolder.back() == '/' ? programFolder : programFolder + "/";
        if (!base.empty() && isProgram(base + program)) program = base + program;
    }
    call.program = program;
    call.args.assign(args->begin() + 1, args->end());
    call.workingDir = entry.path;
    return call;
}

}  // namespace telvo::gadgets
