// The grid on sample events: plain, grouped by date, with detail rows, and
// empty.

#include "pages.h"
#include "platform/ui/grid.h"
#include "platform/ui/grid_memsource.h"

#include <QApplication>
#include <QVBoxLayout>
#include <memory>

namespace telvo::ui::demo {
namespace {

// Owns the sources its grid shows.
class GridPage : public QWidget {
public:
    // events holds the rows the grid shows. actions holds the detail rows, which only appear after
    // withDetail. The grid is built on *events with this page as its parent.
    GridPage() {
        events =
            std::make_unique<MemorySource>(std::vector<FieldInfo>{{"ID", FieldKind::Text},
                                                                  {"CAPTION", FieldKind::Text},
                                                                  {"START", FieldKind::DateTime},
                                                                  {"CONTACT", FieldKind::Text},
                                                                  {"COMPLETED", FieldKind::Boolean},
                                                                  {"NOTE", FieldKind::Memo}});
        actions = std::make_unique<MemorySource>(
            std::vector<FieldInfo>{{"EVENTID", FieldKind::Text},
                                   {"DESC", FieldKind::Text},
                                   {"COMPLETED", FieldKind::Boolean}});
        grid = new Grid(*events, this);
        // Each column's first argument is an events field name. The check column is held at 24
        // pixels wide.
        grid->setColumns({GridColumn("COMPLETED", "", ColumnKind::Check, 24).fixedWidth(),
                          GridColumn("CAPTION", "Subject", ColumnKind::Text, 260),
                          GridColumn("START", "Start", ColumnKind::Date, 150)
                              .withDateFormat("ddd MMM d yyyy hh:mm"),
                          GridColumn("CONTACT", "Contact", ColumnKind::Text, 120),
                          GridColumn("NOTE", "Note", ColumnKind::Memo, 200)});
        grid->setKeyField("ID");
        grid->setMultiSelect(true);
        grid->setGridLines(false);
        grid->setFitToWidth(true);
        grid->setCellHints(true);
        // The styler reads field 4 by index, which is COMPLETED in the field list above, so
        // reordering those fields changes what it tests. valueAt reads the row without moving the
        // cursor that listeners see.
        grid->setRowStyler([this](int row, bool) {
            RowStyle s;
            if (events->valueAt(row, 4).toBool()) {
                s.text = QApplication::palette().color(QPalette::PlaceholderText);  // readable in light and dark skins
                s.strikeOut = true;
            }
            return s;
        });
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(grid);
    }

    // The grid goes before the sources it listens to.
    ~GridPage() override { delete grid; }

    // Fills both sources with dates taken relative to today, so every run shows the same spread of
    // past, today and future events.
    void fill() {
        const QDateTime now(QDate::currentDate(), QTime(9, 0));
        struct Sample {
            int days;
            int hour;
            const char* caption;
            const char* contact;
            bool done;
            const char* note;
        } samples[] = {
            {-75, 10, "Quarterly tax return", "Accountant", true, "Filed online"},
            {-34, 14, "Dentist check-up", "Dr. Lane", true, ""},
            {-12, 9, "Team retrospective", "Project team", false, "Room 4\nBring the sticky notes"},
            {-8, 16, "Call the plumber", "Joe Pipes", true, ""},
            {-1, 11, "Lunch with Sam", "Sam Ortiz", false, ""},
            {0, 8, "Stand-up meeting", "Project team", false, "Daily"},
            {0, 13, "Review the budget draft", "Finance", false, "Figures in the shared folder"},
            {0, 17, "Pick up the parcel", "", false, ""},
            {1, 10, "Release planning", "Project team", false, ""},
            {2, 15, "Car service", "Garage", false, "Winter tyres"},
            {6, 9, "Board meeting", "Board", false, ""},
            {9, 12, "Anniversary dinner", "", false, "Book a table"},
            {20, 18, "Concert", "Alex", false, ""},
            {40, 9, "Conference talk", "Organisers", false, "Slides due a week before"},
            {90, 9, "Passport renewal", "", false, ""},
        };
        std::vector<std::vector<QVariant>> rows;
        int n = 0;
        for (const Sample& s : samples) {
            QDateTime start = now.addDays(s.days);
            // addDays keeps now's 09:00, and setTime then replaces the hour. The sample {-12, 9}
            // becomes 09:00 twelve days before today.
            start.setTime(QTime(s.hour, 0));
            // Values follow the events field order: ID, CAPTION, START, CONTACT, COMPLETED, NOTE.
            // The pre-increment makes the ids run from ev1 to ev15.
            rows.push_back({QString("ev%1").arg(++n), s.caption, start, s.contact, s.done, s.note});
        }
        events->setRows(std::move(rows));
        // EVENTID points at ev3, ev6 and ev9, which are Team retrospective, Stand-up meeting and
        // Release planning. Values follow the actions field order: EVENTID, DESC, COMPLETED.
        actions->setRows({{"ev3", "Open the meeting notes", true},
                          {"ev3", "Mail the summary", false},
                          {"ev6", "Join the call", false},
                          {"ev9", "Open the roadmap", false},
                          {"ev9", "Call the product owner", false},
                          {"ev9", "Send the invitations", true}});
    }

    // Attaches the actions rows as a detail level. Each event's rows are those whose EVENTID
    // equals its ID. The Go column has no field and shows only its link text.
    void withDetail() {
        DetailLevel d;
        d.source = actions.get();
        d.columns = {GridColumn("COMPLETED", "Done", ColumnKind::Check, 44).fixedWidth(),
                     GridColumn("", "Go", ColumnKind::Link, 40).fixedWidth().withLinkText("Go"),
                     GridColumn("DESC", "Task", ColumnKind::Text, 260)};
        d.header = true;
        d.emptyText = "<No Actions defined for this event>";
        d.masterKey = "ID";
        d.detailKey = "EVENTID";
        // Index 2 is COMPLETED in the actions field list, so done tasks are struck out just like
        // done events.
        d.styler = [this](int row, bool) {
            RowStyle s;
            if (actions->valueAt(row, 2).toBool()) {
                s.text = QApplication::palette().color(QPalette::PlaceholderText);  // readable in light and dark skins
                s.strikeOut = true;
            }
            return s;
        };
        grid->setDetail(d);
        grid->setDetailVisible(true);
    }

    // Member destructors run before QWidget's destructor. Without the delete in ~GridPage, the
    // grid would be deleted as a child only after these unique_ptrs had already freed its sources.
    std::unique_ptr<MemorySource> events, actions;
    Grid* grid;
};

// Only name and make are set, so shoot stays empty and size keeps its default of 900 by 600.
Page page(const char* name, std::function<QWidget*()> make) {
    Page p;
    p.name = name;
    p.make = std::move(make);
    return p;
}

const bool plain = registerPage(page("grid-plain", [] {
    auto* p = new GridPage;
    p->fill();
    // Rows are 0-based, so source row 5 is ev6, Stand-up meeting.
    p->grid->setFocusedSourceRow(5);
    return static_cast<QWidget*>(p);
}));

const bool grouped = registerPage(page("grid-grouped-by-date", [] {
    auto* p = new GridPage;
    p->fill();
    p->grid->setColumnVisible(0, false);
    // Column indices are positions in the setColumns list. 0 is the check column, hidden here, and
    // 2 is Start, the date column the rows are grouped by.
    p->grid->setGroupColumn(2);
    p->grid->setFocusedSourceRow(6);
    return static_cast<QWidget*>(p);
}));

const bool detail = registerPage(page("grid-detail-rows", [] {
    auto* p = new GridPage;
    p->fill();
    p->withDetail();
    // Hides Contact and Note to make room for the detail rows.
    p->grid->setColumnVisible(3, false);
    p->grid->setColumnVisible(4, false);
    // In source order, rows 2, 5 and 8 are ev3, ev6 and ev9, which have actions. Row 6 is ev7,
    // which has none, so it shows the empty text.
    for (int row : {2, 5, 6, 8}) p->grid->setDetailExpanded(row, true);
    p->grid->setFocusedSourceRow(8);
    return static_cast<QWidget*>(p);
}));

// fill is not called, so both sources stay empty and the grid shows its empty text without a
// header.
const bool empty = registerPage(page("grid-empty", [] {
    auto* p = new GridPage;
    p->grid->setHeaderShown(false);
    p->grid->setEmptyText("There are no tasks defined\r\rYou can add a task by clicking on the + "
                          "button above or double clicking here");
    return static_cast<QWidget*>(p);
}));

}  // namespace
}  // namespace telvo::ui::demo
