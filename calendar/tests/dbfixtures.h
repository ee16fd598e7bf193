#pragma once
// Fixtures of the tests of the table-bound event store: the "events" table
// in a private folder, quick locks, and the messages shown meanwhile.

#include <stdexcept>
#include <string>
#include <vector>

#include "calendar/dbstorage.h"
#include "calendar/tests/helpers.h"
#include "platform/hooks.h"
#include "platform/prompts.h"
#include "xbase/xbase.h"

namespace telvo::calendar::testing {

inline const xbase::TableDef& EventsDef() {
    for (const auto& p : xbase::PristineTables())
        if (p.alias == "events") return p.def;
    throw std::runtime_error("no events table");
}

inline xbase::EngineSettings QuickLocks() {
    xbase::EngineSettings s;
    s.lockAttempts = 2;
    s.sleep = [](int) {};  // a held lock fails at once
    return s;
}

// Messages that reach the hook, or the prompts it gives, while it lives.
struct Messages {
    std::vector<platform::MessageRequest> seen;
    Messages() {
        platform::setMessageHook([this](const platform::MessageRequest& r) {
            seen.push_back(r);
            return platform::MessageAnswer::Ok;
        });
    }
    ~Messages() { platform::setMessageHook(nullptr); }
    platform::UserPrompts Prompts() {
        platform::UserPrompts p;
        p.tell = [this](platform::MessageKind kind, const std::string& text) { seen.push_back({kind, {}, text}); };
        p.ask = [this](const platform::MessageRequest& r) {
            seen.push_back(r);
            return platform::MessageAnswer::Ok;
        };
        return p;
    }
};

struct EventsTable {
    TempFolder dir;
    xbase::Table table{QuickLocks()};
    explicit EventsTable(bool create = true) {
        if (create) xbase::Table::Create(dir / "events.dbf", EventsDef());
    }
    void Open() { table.Open(dir.path.string(), "events"); }
};

// The event posted; null when the store refused it.
inline TSchedulerEvent* AddEvent(TCustomSchedulerStorage& store, const std::string& caption, TDateTime start) {
    const int before = store.EventCount();
    TSchedulerEvent* e = store.CreateEvent();
    e->SetCaption(caption);
    e->SetStart(start);
    e->SetFinish(start + 1.0 / 24);
    e->Post();
    return store.EventCount() > before ? store.Events(store.EventCount() - 1) : nullptr;
}

}  // namespace telvo::calendar::testing
