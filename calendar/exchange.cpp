#include "calendar/exchange.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "calendar/pattern.h"
#include "platform/folders.h"
#include "platform/hooks.h"

namespace telvo::calendar {

namespace {

struct Batch {
    TCustomSchedulerStorage& store;
    explicit Batch(TCustomSchedulerStorage& s) : store(s) { store.BeginUpdate(); }
    ~Batch() { store.EndUpdate(); }
};

void Fill(TSchedulerEvent& e, const riCalItem& item, const Variant& resource) {
    e.SetCaption(item.Summary);
    e.SetMessage(item.Description);
    e.SetLocation(item.Location);
    // Set before the times: the flag moves times when it changes. A date
    // without an end lasts its day.
    e.SetAllDayEvent(item.AllDay);
    e.SetStart(item.Start);
    e.SetFinish(Later(item.Finish, item.AllDay ? AddDays(item.Start, 1) : item.Start));
    if (!resource.IsNull()) e.SetResourceID(resource);
}

// A stored event as the exports show it: simple events, series and changed
// occurrences; deleted occurrences are marks, not events.
bool Exported(const TSchedulerEvent& e) {
    const int type = e.EventType();
    return type == etNone || type == etPattern || type == etCustom;
}

std::string Stamp(TDateTime t) { return FormatDateTime("yyyy-mm-dd hh:nn", t); }

const char* ShowTimeAs(int state) {
    static const char* names[] = {"Free", "Tentative", "Busy", "Out of office"};
    return state >= 0 && state < 4 ? names[state] : "Busy";
}

struct Row {
    const char* field;
    const char* element;
    std::string value;
};

std::vector<Row> RowsOf(TCustomSchedulerStorage& store, const TSchedulerEvent& e) {
    const Variant resource = e.ResourceID();
    std::string recurrence;
    if (e.EventType() == etPattern) recurrence = GetRecurrenceDescription(e.RecurrenceInfo(), true);
    return {
        {"Subject", "Subject", e.Caption()},
        {"Start", "Start", Stamp(e.Start())},
        {"Finish", "Finish", Stamp(e.Finish())},
        {"All day", "AllDay", e.AllDayEvent() ? "Yes" : "No"},
        {"Location", "Location", e.Location()},
        {"Calendar", "Calendar", resource.IsNull() ? std::string() : store.Resources().GetResourceNameByID(resource)},
        {"Show time as", "ShowTimeAs", ShowTimeAs(e.State())},
        {"Reminder", "Reminder", e.Reminder() ? DurationText(e.ReminderMinutesBeforeStart()) : "None"},
        {"Recurrence", "Recurrence", recurrence},
        {"Message", "Message", e.Message()},
    };
}

// Text for XML and HTML: markup escaped, characters XML 1.0 forbids dropped,
// line breaks kept as character references where `breaks` is set.
std::string Escape(const std::string& s, bool breaks = false) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\n': out += breaks ? "&#10;" : "\n"; break;
            case '\r': break;
            case '\t': out += c; break;
            default:
                if (c >= 0x20) out += static_cast<char>(c);
        }
    }
    return out;
}

std::string EventTitle(int n) { return "Event " + std::to_string(n); }

}  // namespace

void ImportICalendarItem(TCustomSchedulerStorage& store, const riCalItem& item, const Variant& resource,
                         ICalImportResult& r) {
    r.earliest = Sooner(r.earliest, item.Start);
    TSchedulerEvent* e = store.CreateEvent();
    Fill(*e, item, resource);
    if (item.Recurring) {
        e->SetEventType(etPattern);
        RecurrencePatternRecord p = item.Pattern;
        p.DismissedDay = e->RecurrenceInfo().GetData().DismissedDay;
        e->SetRecurrenceData(p.ToBytes());
        e->Post();
        TSchedulerEvent* pattern = e;
        ++r.series;
        const TDateTime length = pattern->Duration();
        for (const riCalOccurrence& o : item.Exceptions) {
            TSchedulerEvent* x = store.CreateEvent();
            x->Assign(*pattern);
            x->SetStart(o.OriginalStart);
            x->SetFinish(AddDays(o.OriginalStart, length));
            if (o.Changed) {
                Fill(*x, *o.Changed, resource);
                ++r.changedOccurrences;
            } else {
                ++r.deletedOccurrences;
            }
            x->SetRecurrenceIndex(o.Index);
            x->SetFieldValueByIndex(fiEventType, Variant(o.Changed ? etCustom : etException));
            x->SetParentID(pattern->ID());
            x->SetPattern(pattern);
            x->Post();
        }
    } else {
        e->Post();
    }
    ++r.events;
}

ICalImportResult ImportICalendarItems(TCustomSchedulerStorage& store, TiCalPackage& package, const Variant& resource) {
    ICalImportResult r;
    r.earliest = store.Now();
    Batch batch(store);
    for (const auto& entry : package.GetItems()) ImportICalendarItem(store, *entry.item, resource, r);
    return r;
}

std::string ICalImportSummary(const TiCalReport& report, const ICalImportResult& result) {
    std::string out;
    char line[200];
    std::snprintf(line, sizeof line, "Events imported: %d\nSeries imported with their pattern: %d\n", result.events,
                  result.series);
    out += line;
    if (report.FirstOccurrenceOnly > 0) {
        std::snprintf(line, sizeof line, "Series imported as their first occurrence only: %d\n",
                      report.FirstOccurrenceOnly);
        out += line;
    }
    if (!report.SkippedEvents.empty()) {
        std::snprintf(line, sizeof line, "Events skipped: %zu\n", report.SkippedEvents.size());
        out += line;
        const size_t shown = std::min<size_t>(report.SkippedEvents.size(), 10);
        for (size_t i = 0; i < shown; ++i) {
            std::snprintf(line, sizeof line, "  line %d: ", report.SkippedEvents[i].line + 1);
            out += line + report.SkippedEvents[i].reason + "\n";
        }
        if (report.SkippedEvents.size() > shown) out += "  ...\n";
    }
    if (!report.UnknownZones.empty()) {
        out += "Unknown time zones, read as local time:";
        for (const std::string& z : report.UnknownZones) out += " " + z;
        out += "\n";
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

void ExportICalendarFile(TCustomSchedulerStorage& store, const std::string& fileName, const ITimeZones* zones) {
    std::vector<std::shared_ptr<riCalItem>> items;
    for (int i = 0; i < store.EventCount(); ++i) {
        const TSchedulerEvent& e = *store.Events(i);
        const int type = e.EventType();
        // Occurrences go out with their series.
        if (type != etNone && type != etPattern) continue;
        items.push_back(std::make_shared<riCalItem>(riCalItem::FromEvent(e)));
    }
    TiCalPackage::SaveToFile(items, fileName, zones);
}

const char* DefaultExtension(EventExportFormat format) {
    switch (format) {
        case EventExportFormat::Excel: return "xls";
        case EventExportFormat::Text: return "txt";
        case EventExportFormat::Html: return "html";
        case EventExportFormat::Xml: return "xml";
    }
    return "txt";
}

std::string ExportEventsText(TCustomSchedulerStorage& store, EventExportFormat format) {
    std::string out;
    switch (format) {
        case EventExportFormat::Excel:
            out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
                   "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                   "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
                   "<Worksheet ss:Name=\"Events\">\n<Table>\n";
            break;
        case EventExportFormat::Html:
            out += "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
                   "<meta charset=\"utf-8\"/>\n<title>Events</title>\n</head>\n<body>\n";
            break;
        case EventExportFormat::Xml:
            out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Events>\n";
            break;
        case EventExportFormat::Text:
            break;
    }
    const auto cell = [](const std::string& v) {
        return "<Cell><Data ss:Type=\"String\">" + Escape(v, true) + "</Data></Cell>";
    };
    int n = 0;
    for (int i = 0; i < store.EventCount(); ++i) {
        const TSchedulerEvent& e = *store.Events(i);
        if (!Exported(e)) continue;
        const std::string title = EventTitle(++n);
        const auto rows = RowsOf(store, e);
        switch (format) {
            case EventExportFormat::Excel:
                out += "<Row>" + cell(title) + "</Row>\n";
                for (const Row& r : rows) out += "<Row>" + cell(r.field) + cell(r.value) + "</Row>\n";
                break;
            case EventExportFormat::Text:
                out += title + "\r\n";
                for (const Row& r : rows) {
                    std::string v;
                    // Further lines of a value are indented under its field.
                    for (char c : r.value) {
                        if (c == '\r') continue;
                        v += c;
                        if (c == '\n') v += "  ";
                    }
                    size_t at = 0;
                    while ((at = v.find('\n', at)) != std::string::npos) {
                        v.insert(at, "\r");
                        at += 2;
                    }
                    out += std::string(r.field) + ": " + v + "\r\n";
                }
                out += "\r\n";
                break;
            case EventExportFormat::Html:
                out += "<h2>" + Escape(title) + "</h2>\n<table border=\"1\">\n";
                for (const Row& r : rows)
                    out += "<tr><th>" + Escape(r.field) + "</th><td>" + Escape(r.value) + "</td></tr>\n";
                out += "</table>\n";
                break;
            case EventExportFormat::Xml:
                out += "<Event number=\"" + std::to_string(n) + "\">\n";
                for (const Row& r : rows)
                    out += std::string("  <") + r.element + ">" + Escape(r.value) + "</" + r.element + ">\n";
                out += "</Event>\n";
                break;
        }
    }
    switch (format) {
        case EventExportFormat::Excel: out += "</Table>\n</Worksheet>\n</Workbook>\n"; break;
        case EventExportFormat::Html: out += "</body>\n</html>\n"; break;
        case EventExportFormat::Xml: out += "</Events>\n"; break;
        case EventExportFormat::Text: break;
    }
    return out;
}

void ExportEventsFile(TCustomSchedulerStorage& store, const std::string& fileName, EventExportFormat format) {
    platform::WriteFileAtomic(fileName, ExportEventsText(store, format));
}

void RunOutlookCommand(TCustomSchedulerStorage& store, OutlookCommand, const platform::UserPrompts& prompts) {
    {
        // The bracket is opened and closed as the exchange would; nothing
        // inside it changes the store.
        Batch batch(store);
    }
    prompts.Tell(platform::MessageKind::Information, kOutlookMissing);
}

}  // namespace telvo::calendar
