/*
 * Edits the holiday locations and their holidays in a dialog. All changes go into locations_ and
 * reach the calendar's holidays only in accept. In accept the edited list is first saved to path_;
 * only if that succeeds is it written back to holidays_, the dialog closed and holidaysChanged
 * emitted. The left list picks a location and refills the holiday tree, the tree picks a holiday
 * and drives the date editor, and names and check boxes are edited in place. The filling_ flag is
 * raised around every change the code itself makes to a widget, so the item and date handlers
 * ignore those changes and react only to the user.
 */
#include "calendar/ui/holidayseditor.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "calendar/event.h"
#include "calendar/ui/gotodate.h"
#include "common/text.h"
#include "platform/hooks.h"

namespace telvo::ui::scheduler {

using calendar::THoliday;
using calendar::THolidayLocation;

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Shows the problem as an information message; the edit that caused it is dropped.
void Refuse(const std::string& problem) { platform::showMessage(platform::MessageKind::Information, problem); }
}  // namespace

HolidaysEditor::HolidaysEditor(calendar::THolidays& holidays, std::string path, QWidget* parent)
    : QDialog(parent), holidays_(holidays), path_(std::move(path)), locations_(holidays.Locations) {
    setWindowTitle("Holidays Editor");
    setObjectName("frmHolidaysEditor");
    auto* v = new QVBoxLayout(this);
    auto* panes = new QHBoxLayout;

    auto* locBox = new QGroupBox("Locations");
    auto* lv = new QVBoxLayout(locBox);
    locationList_ = new QListWidget;
    locationList_->setObjectName("lbLocations");
    lv->addWidget(locationList_, 1);
    auto* lb = new QHBoxLayout;
    auto* addLocation = new QPushButton("Add");
    addLocation->setObjectName("btnAddLocation");
    renameLocation_ = new QPushButton("Rename");
    renameLocation_->setObjectName("btnRenameLocation");
    deleteLocation_ = new QPushButton("Delete");
    deleteLocation_->setObjectName("btnDeleteLocation");
    lb->addWidget(addLocation);
    lb->addWidget(renameLocation_);
    lb->addWidget(deleteLocation_);
    lv->addLayout(lb);
    panes->addWidget(locBox, 1);

    auto* holBox = new QGroupBox("Holidays");
    auto* hv = new QVBoxLayout(holBox);
    holidayList_ = new QTreeWidget;
    holidayList_->setObjectName("tvHolidays");
    holidayList_->setRootIsDecorated(false);
    holidayList_->setHeaderLabels({"Holiday", "Date"});
    holidayList_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    holidayList_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    hv->addWidget(holidayList_, 1);
    auto* dateRow = new QHBoxLayout;
    auto* dateLabel = new QLabel("Date");
    date_ = new QDateEdit;
    date_->setObjectName("deDate");
    date_->setCalendarPopup(true);
    // Limits the date editor to the years 1900 through 9999.
    date_->setDateRange(QDate(1900, 1, 1), QDate(9999, 12, 31));
    dateLabel->setBuddy(date_);
    dateRow->addWidget(dateLabel);
    dateRow->addWidget(date_);
    dateRow->addStretch();
    hv->addLayout(dateRow);
    auto* hb = new QHBoxLayout;
    addHoliday_ = new QPushButton("Add");
    addHoliday_->setObjectName("btnAddHoliday");
    renameHoliday_ = new QPushButton("Rename");
    renameHoliday_->setObjectName("btnRenameHoliday");
    deleteHoliday_ = new QPushButton("Delete");
    deleteHoliday_->setObjectName("btnDeleteHoliday");
    hb->addWidget(addHoliday_);
    hb->addWidget(renameHoliday_);
    hb->addWidget(deleteHoliday_);
    hv->addLayout(hb);
    panes->addWidget(holBox, 2);
    v->addLayout(panes, 1);

    auto* note = new QLabel("Unchecked locations and holidays are hidden while the calendar runs; the holidays file keeps names and dates.");
    note->setEnabled(false);
    note->setWordWrap(true);
    v->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    v->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &HolidaysEditor::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(addLocation, &QPushButton::clicked, this, [this] {
        // AddLocation makes the new row current, so the name editor opens on it.
        AddLocation("New location");
        locationList_->editItem(locationList_->currentItem());
    });
    connect(renameLocation_, &QPushButton::clicked, this, [this] {
        if (auto* item = locationList_->currentItem()) locationList_->editItem(item);
    });
    connect(deleteLocation_, &QPushButton::clicked, this, [this] { DeleteLocation(); });
    connect(addHoliday_, &QPushButton::clicked, this, [this] {
        // A new holiday starts on today's date.
        AddHoliday("New holiday", QDate::currentDate());
        holidayList_->editItem(holidayList_->currentItem(), 0);
    });
    connect(renameHoliday_, &QPushButton::clicked, this, [this] {
        if (auto* item = holidayList_->currentItem()) holidayList_->editItem(item, 0);
    });
    connect(deleteHoliday_, &QPushButton::clicked, this, [this] { DeleteHoliday(); });
    // Every change of the current location rebuilds the holiday tree for it.
    connect(locationList_, &QListWidget::currentRowChanged, this, [this] { FillHolidays(); });
    connect(locationList_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { LocationChanged(item); });
    connect(holidayList_, &QTreeWidget::currentItemChanged, this, [this] { CurrentHolidayChanged(); });
    connect(holidayList_, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int column) { HolidayChanged(item, column); });
    connect(date_, &QDateEdit::dateChanged, this, [this](QDate d) { DateEdited(d); });

    FillLocations();
    resize(680, 420);
}

THolidayLocation* HolidaysEditor::CurrentLocation() {
    const int row = locationList_->currentRow();
    // Location rows match locations_ by index, and no current row gives null.
    return row >= 0 && row < static_cast<int>(locations_.size()) ? &locations_[row] : nullptr;
}

THoliday* HolidaysEditor::CurrentHoliday() {
    THolidayLocation* loc = CurrentLocation();
    if (!loc) return nullptr;
    // With no current item, indexOfTopLevelItem returns -1, so the result is null.
    const int row = holidayList_->indexOfTopLevelItem(holidayList_->currentItem());
    return row >= 0 && row < static_cast<int>(loc->Holidays.size()) ? &loc->Holidays[row] : nullptr;
}

void HolidaysEditor::FillLocations() {
    // Raised so that adding and checking items does not reach LocationChanged.
    filling_ = true;
    locationList_->clear();
    for (const THolidayLocation& loc : locations_) {
        auto* item = new QListWidgetItem(Q(loc.Name));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
        item->setCheckState(loc.Visible ? Qt::Checked : Qt::Unchecked);
        locationList_->addItem(item);
    }
    filling_ = false;
    // Making row 0 current fires currentRowChanged, which fills the holidays. The explicit
    // FillHolidays call after it also clears the tree and the buttons when there are no locations.
    if (!locations_.empty()) locationList_->setCurrentRow(0);
    FillHolidays();
}

void HolidaysEditor::FillHolidays() {
    filling_ = true;
    holidayList_->clear();
    if (const THolidayLocation* loc = CurrentLocation()) {
        for (const THoliday& h : loc->Holidays) {
            // A holiday stored with NullDate shows "(no date)" rather than a date.
            auto* item = new QTreeWidgetItem({Q(h.Name), h.Date == calendar::NullDate
                                                              ? QString("(no date)")
                                                              : QLocale().toString(ToQDate(h.Date), QLocale::ShortFormat)});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
            item->setCheckState(0, h.Visible ? Qt::Checked : Qt::Unchecked);
            holidayList_->addTopLevelItem(item);
        }
        if (!loc->Holidays.empty()) holidayList_->setCurrentItem(holidayList_->topLevelItem(0));
    }
    filling_ = false;
    // Brings the date editor and the buttons in line with the holiday that is now current, or with
    // none.
    CurrentHolidayChanged();
}

void HolidaysEditor::CurrentHolidayChanged() {
    const THoliday* h = CurrentHoliday();
    filling_ = true;
    // With no current holiday the editor is disabled. An undated holiday leaves the previously
    // shown date in the editor, and filling_ keeps setDate from writing that date back through
    // DateEdited.
    date_->setEnabled(h != nullptr);
    if (h && h->Date != calendar::NullDate) date_->setDate(ToQDate(h->Date));
    filling_ = false;
    UpdateButtons();
}

void HolidaysEditor::UpdateButtons() {
    const bool loc = CurrentLocation() != nullptr;
    renameLocation_->setEnabled(loc);
    deleteLocation_->setEnabled(loc);
    // A holiday can only be added to a current location.
    addHoliday_->setEnabled(loc);
    const bool hol = holidayList_->currentItem() != nullptr;
    renameHoliday_->setEnabled(hol);
    deleteHoliday_->setEnabled(hol);
}

void HolidaysEditor::LocationChanged(QListWidgetItem* item) {
    if (filling_) return;
    const int row = locationList_->row(item);
    if (row < 0 || row >= static_cast<int>(locations_.size())) return;
    THolidayLocation& loc = locations_[row];
    // itemChanged fires both for a check toggle and for a rename, so the visibility is stored
    // first and kept even when the new name is refused.
    loc.Visible = item->checkState() == Qt::Checked;
    // The name is trimmed, so "  Home " becomes "Home"; an unchanged name ends the handler here.
    const std::string name = Trim(S(item->text()));
    if (name == loc.Name) return;
    const std::string problem = calendar::LocationNameProblem(name);
    if (!problem.empty() || name.empty()) {
        Refuse(problem.empty() ? "A location needs a name." : problem);
        filling_ = true;
        // Puts the old name back under filling_, so restoring it does not run this handler again.
        item->setText(Q(loc.Name));
        filling_ = false;
        return;
    }
    loc.Name = name;
}

void HolidaysEditor::HolidayChanged(QTreeWidgetItem* item, int column) {
    // Column 1 holds only the date text, which DateEdited writes, so only the name column with its
    // check box is handled here.
    if (filling_ || column != 0) return;
    THolidayLocation* loc = CurrentLocation();
    const int row = holidayList_->indexOfTopLevelItem(item);
    if (!loc || row < 0 || row >= static_cast<int>(loc->Holidays.size())) return;
    THoliday& h = loc->Holidays[row];
    h.Visible = item->checkState(0) == Qt::Checked;
    const std::string name = Trim(S(item->text(0)));
    // A trimmed name equal to the stored one means only the check box changed.
    if (name == h.Name) return;
    const std::string problem = calendar::HolidayNameProblem(name);
    if (!problem.empty() || name.empty()) {
        Refuse(problem.empty() ? "A holiday needs a name." : problem);
        filling_ = true;
        item->setText(0, Q(h.Name));
        filling_ = false;
        return;
    }
    h.Name = name;
}

void HolidaysEditor::DateEdited(QDate date) {
    if (filling_) return;
    THoliday* h = CurrentHoliday();
    // An invalid date from the editor is ignored.
    if (!h || !date.isValid()) return;
    h->Date = FromQDate(date);
    filling_ = true;
    // Rewrites the date column under filling_ so the tree's itemChanged signal is ignored.
    holidayList_->currentItem()->setText(1, QLocale().toString(date, QLocale::ShortFormat));
    filling_ = false;
}

void HolidaysEditor::AddLocation(const QString& name) {
    THolidayLocation loc;
    loc.Name = Trim(S(name));
    // A refused name adds nothing, and the list and current row stay as they were.
    if (const std::string problem = calendar::LocationNameProblem(loc.Name); !problem.empty()) return Refuse(problem);
    locations_.push_back(std::move(loc));
    FillLocations();
    locationList_->setCurrentRow(static_cast<int>(locations_.size()) - 1);
}

void HolidaysEditor::AddHoliday(const QString& name, QDate date) {
    THolidayLocation* loc = CurrentLocation();
    if (!loc) return;
    THoliday h;
    h.Name = Trim(S(name));
    // Nothing is added without a current location or with a refused name.
    if (const std::string problem = calendar::HolidayNameProblem(h.Name); !problem.empty()) return Refuse(problem);
    h.Date = FromQDate(date);
    loc->Holidays.push_back(std::move(h));
    FillHolidays();
    // FillHolidays selects the first holiday, so the new last one is selected afterwards.
    holidayList_->setCurrentItem(holidayList_->topLevelItem(holidayList_->topLevelItemCount() - 1));
}

void HolidaysEditor::DeleteLocation() {
    const int row = locationList_->currentRow();
    if (row < 0 || row >= static_cast<int>(locations_.size())) return;
    locations_.erase(locations_.begin() + row);
    FillLocations();
    // Selects the row that moved into the deleted one's place, or the new last row. For example,
    // deleting row 2 of 3 selects row min(2, 1) = 1.
    if (!locations_.empty()) locationList_->setCurrentRow(std::min(row, static_cast<int>(locations_.size()) - 1));
}

void HolidaysEditor::DeleteHoliday() {
    THolidayLocation* loc = CurrentLocation();
    const int row = holidayList_->indexOfTopLevelItem(holidayList_->currentItem());
    if (!loc || row < 0 || row >= static_cast<int>(loc->Holidays.size())) return;
    loc->Holidays.erase(loc->Holidays.begin() + row);
    FillHolidays();
    // The same rule as for locations: the next holiday, or the last one when the deleted holiday
    // was last.
    if (holidayList_->topLevelItemCount() > 0)
        holidayList_->setCurrentItem(holidayList_->topLevelItem(std::min(row, holidayList_->topLevelItemCount() - 1)));
}

void HolidaysEditor::accept() {
    calendar::THolidays edited;
    edited.Locations = locations_;
    int undated = 0;
    for (const THolidayLocation& loc : locations_)
        for (const THoliday& h : loc.Holidays) undated += h.Date == calendar::NullDate;
    // Undated holidays need the user's consent: any answer other than Ok leaves the dialog open
    // with nothing saved.
    if (undated > 0) {
        platform::MessageRequest ask;
        ask.kind = platform::MessageKind::Warning;
        ask.withCancel = true;
        ask.text = std::to_string(undated) +
                   " holiday(s) have no date this calendar can show and will not be kept in the holidays file.";
        if (platform::showMessage(ask) != platform::MessageAnswer::Ok) return;
    }
    try {
        // The file is written from the copy before anything else changes. A failure shows the
        // error and keeps the dialog open, and holidays_ stays untouched.
        edited.SaveToFile(path_);
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, std::string("The holidays could not be saved: ") + e.what());
        return;
    }
    // Only after a successful save do the edits reach holidays_, and listeners hear of them only
    // after the dialog has closed.
    holidays_.Locations = locations_;
    QDialog::accept();
    emit holidaysChanged();
}

}  // namespace telvo::ui::scheduler
