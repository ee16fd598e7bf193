#pragma once
// Editors that can be bound to a field of a data source: the first change
// a user makes puts the source into edit state and every change is written
// to the field; post and cancel stay with the source (the form's buttons).
// A bound editor shows the current record's value whenever the record, the
// cursor or the state changes.
//
//   ui::SpinEdit reminder;
//   reminder.bind(settingsSource, "ReminderMinutes");
//   ... settingsSource.post();
//
// The source must outlive the editor, or the editor be unbound first.

#include <QComboBox>
#include <QDate>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimeEdit>
#include <functional>
#include <optional>

#include "platform/ui/datasource.h"

class QDateEdit;
class QLabel;
class QToolButton;

namespace telvo::ui {

// The tie of one editor to one field.
class FieldLink {
public:
    using Show = std::function<void(const QVariant&)>;
    explicit FieldLink(Show show) : show_(std::move(show)) {}
    ~FieldLink() { unbind(); }
    FieldLink(const FieldLink&) = delete;
    FieldLink& operator=(const FieldLink&) = delete;

    // False (and unbound) when the source has no such field.
    bool bind(DataSource& source, std::string_view field);
    void unbind();
    bool bound() const { return source_ != nullptr; }
    DataSource* source() const { return source_; }
    int field() const { return field_; }
    FieldKind kind() const;

    // The user changed the editor: edit state, then the field's new value.
    // False when the source refused (the editor then shows the stored value).
    bool write(const QVariant& value);
    // The current record's value (null when unbound or empty).
    QVariant current() const;
    // Shows the current value in the editor.
    void refresh();

private:
    Show show_;
    DataSource* source_ = nullptr;
    int field_ = -1;
    int subscription_ = 0;
    bool writing_ = false;
};

// A text box with buttons at its right end ("..." to pick a file, a dial
// button...).
class ButtonEdit : public QFrame {
    Q_OBJECT
public:
    explicit ButtonEdit(QWidget* parent = nullptr);
    QLineEdit* lineEdit() const { return edit_; }
    // Adds a button; returns its index for buttonClicked.
    int addButton(const QString& text, const QIcon& icon = {});
    QToolButton* button(int index) const;
    QString text() const { return edit_->text(); }
    void setText(const QString& text) { edit_->setText(text); }
    bool bind(DataSource& source, std::string_view field) { return link_.bind(source, field); }
    FieldLink& link() { return link_; }

signals:
    void buttonClicked(int index);

private:
    QLineEdit* edit_;
    std::vector<QToolButton*> buttons_;
    FieldLink link_;
};

// A number box; decimals 0 gives whole numbers.
class SpinEdit : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);
    bool bind(DataSource& source, std::string_view field) { return link_.bind(source, field); }
    FieldLink& link() { return link_; }

private:
    FieldLink link_;
    bool showing_ = false;
};

// A date box with a calendar drop-down and a Today button. An empty field
// shows an empty box. Bound to a date-time field it keeps the time of day.
class DateEdit : public QFrame {
    Q_OBJECT
public:
    explicit DateEdit(QWidget* parent = nullptr);
    std::optional<QDate> date() const;
    void setDate(const std::optional<QDate>& date);
    QDateEdit* dateEdit() const { return edit_; }
    QToolButton* todayButton() const { return today_; }
    // Where "today" comes from (tests fix it).
    void setTodayProvider(std::function<QDate()> today) { todayProvider_ = std::move(today); }
    bool bind(DataSource& source, std::string_view field) { return link_.bind(source, field); }
    FieldLink& link() { return link_; }

signals:
    void dateChanged(const std::optional<QDate>& date);

private:
    void userChanged();
    QDateEdit* edit_;
    QToolButton* today_;
    std::function<QDate()> todayProvider_;
    FieldLink link_;
    bool showing_ = false;
};

// A time box shown with a 24-hour clock or with AM/PM. Bound to a
// date-time field it keeps the date; bound to a text field it stores
// "HH:mm". Three or four digits typed in a row are the hours and minutes
// ("0326", "326": 03:26), whichever part the cursor was in.
class TimeEdit : public QTimeEdit {
    Q_OBJECT
public:
    explicit TimeEdit(QWidget* parent = nullptr);
    void set24Hour(bool on);
    bool is24Hour() const { return hour24_; }
    bool bind(DataSource& source, std::string_view field) { return link_.bind(source, field); }
    FieldLink& link() { return link_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    FieldLink link_;
    bool hour24_ = true;
    bool showing_ = false;
    QString typed_;  // the digits typed in a row
};

// A colour list: the sixteen named colours plus custom ones, with a
// "Custom..." entry that asks for a colour. Bound to a number field it
// stores the colour value with red in the lowest byte; to a text field, that
// value as decimal text.
class ColorBox : public QComboBox {
    Q_OBJECT
public:
    explicit ColorBox(QWidget* parent = nullptr);
    QColor color() const;
    // A colour that is not listed is added as a custom entry.
    void setColor(const QColor& color);
    // How "Custom..." asks (default: QColorDialog); an invalid answer keeps
    // the colour.
    void setColorPicker(std::function<QColor(const QColor&)> picker) { picker_ = std::move(picker); }
    bool bind(DataSource& source, std::string_view field) { return link_.bind(source, field); }
    FieldLink& link() { return link_; }

    static int toColorValue(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }
    static QColor fromColorValue(qlonglong v) {
        return QColor(static_cast<int>(v & 0xff), static_cast<int>((v >> 8) & 0xff), static_cast<int>((v >> 16) & 0xff));
    }

signals:
    void colorChanged(const QColor& color);

private:
    void activatedAt(int index);
    int indexOfColor(const QColor& c) const;
    int addColorItem(const QString& name, const QColor& c, int at = -1);
    std::function<QColor(const QColor&)> picker_;
    FieldLink link_;
    int lastIndex_ = 0;
    bool showing_ = false;
};

// The installed font names, bound to a text field holding a family name.
class FontNameBox : public QFontComboBox {
    Q_OBJECT
public:
    explicit FontNameBox(QWidget* parent = nullptr);
    bool bind(DataSource& source, std::string_view field) { return link_.bind(source, field); }
    FieldLink& link() { return link_; }

private:
    FieldLink link_;
    bool showing_ = false;
};

// A picture kept as bytes (PNG, JPEG, BMP...), shown scaled to the box.
// Bound to a blob field.
class ImageEdit : public QFrame {
    Q_OBJECT
public:
    explicit ImageEdit(QWidget* parent = nullptr);
    QByteArray imageData() const { return data_; }
    // Bytes that are no picture show nothing but are kept.
    void setImageData(const QByteArray& data);
    // Reads a picture file as the user's change; false when it is none.
    bool loadFromFile(const QString& path);
    void clear();
    bool hasImage() const { return !image_.isNull(); }
    bool bind(DataSource& source, std::string_view field) { return link_.bind(source, field); }
    FieldLink& link() { return link_; }

signals:
    void imageChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showImage();
    QLabel* label_;
    QByteArray data_;
    QPixmap image_;
    FieldLink link_;
};

// Plain multi-line text.
class MemoEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MemoEdit(QWidget* parent = nullptr);
    bool bind(DataSource& source, std::string_view field) { return link_.bind(source, field); }
    FieldLink& link() { return link_; }

private:
    FieldLink link_;
    bool showing_ = false;
};

}  // namespace telvo::ui
