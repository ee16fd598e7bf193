#pragma once
// The event editor over a working copy, and the customized editor every
// place that edits an event opens: a subject picked from common subjects,
// a subject that may not be empty, a priority, a completed flag and the
// address-book contact. The rules live in calendar/eventeditor.h.
//
//   auto copy = std::make_unique<TSchedulerControlEvent>(stored);
//   CustomizedEventEditor editor(*copy, &book);
//   editor.exec();   // Accepted: posted; EventEditor::Deleted: deleted

#include <QDialog>
#include <memory>

#include "calendar/eventeditor.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class QVBoxLayout;
class QWidget;

namespace telvo::ui::scheduler {

class EventEditor : public QDialog {
    Q_OBJECT
public:
    static constexpr int Deleted = 2;

    EventEditor(calendar::TSchedulerControlEvent& copy, QWidget* parent = nullptr, bool readOnly = false);
    bool WarnAboutExceptions = true;

    void accept() override;
    // The values the boxes hold.
    virtual calendar::EventEditorValues Values() const;

protected:
    void showEvent(QShowEvent* e) override;
    virtual void Load(const calendar::EventEditorValues& v);
    virtual bool SubjectRequired() const { return false; }
    virtual calendar::IContactBook* Book() const { return nullptr; }
    // Where a derived editor adds its rows.
    QVBoxLayout* Extras() const { return extras_; }
    QListWidget* ResourceList() const { return cbResources_; }
    QLineEdit* SubjectBox() const { return teSubject_; }
    QPushButton* RecurrenceButton() const { return btnRecurrence_; }
    QPushButton* OkButton() const { return btnOk_; }
    calendar::TSchedulerControlEvent& Copy() const { return copy_; }
    void LoadFromCopy();

private:
    void Build();
    void ShowPattern();
    void EditRecurrence();
    void Delete();
    void TimesToCopy();
    void ShowTimes(TDateTime start, TDateTime finish, bool allDay);
    // The start moved: the end moves by as much.
    void StartMoved();
    TDateTime StartShown() const;

    calendar::TSchedulerControlEvent& copy_;
    bool readOnly_;
    bool wasSeries_ = false;
    bool hadExceptions_ = false;
    bool dropExceptions_ = false;
    calendar::EventEditorValues loaded_;
    TDateTime startShown_ = 0;
    bool movingEnd_ = false;

    QLineEdit *teSubject_, *teLocation_;
    QComboBox *cbLabel_, *cbShowTimeAs_;
    QListWidget* cbResources_;
    QDateEdit *deStart_, *deEnd_;
    QTimeEdit *teStart_, *teEnd_;
    QCheckBox *cbAllDay_, *cbReminder_;
    QSpinBox* seReminder_;
    QLabel* lbRecurrence_;
    QPushButton *btnRecurrence_, *btnOk_, *btnCancel_, *btnDelete_;
    QPlainTextEdit* meMessage_;
    QVBoxLayout* extras_;
};

class CustomizedEventEditor : public EventEditor {
    Q_OBJECT
public:
    CustomizedEventEditor(calendar::TSchedulerControlEvent& copy, calendar::IContactBook* book,
                          QWidget* parent = nullptr, bool readOnly = false);
    calendar::EventEditorValues Values() const override;
    static const QStringList& CommonSubjects();

protected:
    void Load(const calendar::EventEditorValues& v) override;
    bool SubjectRequired() const override { return true; }
    calendar::IContactBook* Book() const override { return book_; }

private:
    calendar::IContactBook* book_;
    calendar::EventEditorValues custom_;
    QComboBox* subject2_;
    QComboBox* cbPriority_;
    QCheckBox* ssCompleted_;
    QWidget* panel111_;
    QRadioButton *radPersonal_, *radWith_;
    QLabel *label2_, *label3_;
    bool filling_ = false;
};

}  // namespace telvo::ui::scheduler
