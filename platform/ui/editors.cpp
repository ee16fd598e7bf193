#include "platform/ui/editors.h"
#include "platform/ui/localeformat.h"

#include <QKeyEvent>

#include <QColorDialog>
#include <QDateEdit>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace telvo::ui {

namespace {

// Shows a value without the editor taking it for the user's change.
class Showing {
public:
    // Restores the previous value, not false, so guards can nest. DateEdit's show callback calls
    // setDate, which makes a second guard. The flag stays true until the outer guard ends.
    explicit Showing(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~Showing() { flag_ = old_; }

private:
    // A reference, so the guarded flag must outlive the guard; here it is always a member of the
    // editor that creates the guard.
    bool& flag_;
    bool old_;
};

// 32 << 20 is 33,554,432 bytes. loadFromFile refuses larger files before reading them.
constexpr int kMaxImageBytes = 32 << 20;

// Tab steps through the day, month and year before it leaves the box; the
// empty box shows no parts to step through, and Qt's stepping never got
// past it.
class DateBox : public QDateEdit {
public:
    using QDateEdit::QDateEdit;

protected:
    // The minimum date is the empty box, so Tab is handled by QWidget and goes straight to the
    // next widget instead of stepping through date sections.
    bool focusNextPrevChild(bool next) override {
        if (date() == minimumDate()) return QWidget::focusNextPrevChild(next);
        return QDateEdit::focusNextPrevChild(next);
    }
};

}  // namespace

// ---- FieldLink ----------------------------------------------------------

bool FieldLink::bind(DataSource& source, std::string_view field) {
    // Dropping any earlier binding first means rebinding never leaves two subscriptions, and a
    // failed lookup leaves nothing bound.
    unbind();
    const int index = source.fieldIndex(field);
    if (index < 0) return false;
    source_ = &source;
    field_ = index;
    // The subscription captures this; the destructor's unbind removes it.
    subscription_ = source.subscribe([this](const DataChange& change) {
        // A change raised by this link's own write is not shown back into the editor while the
        // user is changing it.
        if (writing_) return;
        // Other rows' changes do not reach this editor.
        if ((change.kind == DataChange::Kind::RecordChanged || change.kind == DataChange::Kind::RecordInserted) &&
            source_ && change.row != source_->currentRow())
            return;
        refresh();
    });
    // Shows the bound record's value at once rather than waiting for the first notification.
    refresh();
    return true;
}

void FieldLink::unbind() {
    // Also callable when unbound; it then only resets the members.
    if (source_) source_->unsubscribe(subscription_);
    source_ = nullptr;
    field_ = -1;
    subscription_ = 0;
}

FieldKind FieldLink::kind() const {
    // An unbound link reports Text.
    if (!source_) return FieldKind::Text;
    return source_->fields()[static_cast<size_t>(field_)].kind;
}

QVariant FieldLink::current() const {
    // Null when unbound, when the source is inactive, when there is no current row (row below 0),
    // or when reading throws DataSourceError.
    if (!source_ || source_->state() == DataState::Inactive || source_->currentRow() < 0) return {};
    try {
        return source_->value(field_);
    } catch (const DataSourceError&) {
        return {};
    }
}

void FieldLink::refresh() {
    // Without a show callback a refresh does nothing.
    if (show_) show_(current());
}

bool FieldLink::write(const QVariant& value) {
    // Unbound editors accept every change and store nothing, so they work as plain widgets.
    if (!source_) return true;
    writing_ = true;
    try {
        // Only a browsing source is switched to edit; in any other state the value goes to
        // setValue directly.
        if (source_->state() == DataState::Browse) source_->edit();
        source_->setValue(field_, value);
    } catch (const DataSourceError&) {
        // On a refused write the flag is cleared and the stored value is shown again, so the
        // editor does not keep the rejected input.
        writing_ = false;
        refresh();
        return false;
    }
    writing_ = false;
    return true;
}

// ---- ButtonEdit ---------------------------------------------------------

ButtonEdit::ButtonEdit(QWidget* parent)
    : QFrame(parent), edit_(new QLineEdit), link_([this](const QVariant& v) { edit_->setText(v.toString()); }) {
    auto* layout = new QHBoxLayout(this);
    // No margins and 1 px spacing keep the buttons flush against the text box.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(edit_, 1);
    setFocusProxy(edit_);
    // textEdited fires for the user's typing only.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) { link_.write(text); });
}

// Each button shows its icon alone when one is given, and its text otherwise. Buttons take no
// focus, so Tab stays in the text box. The index is the button's position in buttons_: the first
// button is 0, the second 1.
int ButtonEdit::addButton(const QString& text, const QIcon& icon) {
    auto* b = new QToolButton;
    b->setText(text);
    if (!icon.isNull()) b->setIcon(icon);
    b->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    b->setFocusPolicy(Qt::NoFocus);
    const int index = static_cast<int>(buttons_.size());
    buttons_.push_back(b);
    layout()->addWidget(b);
    connect(b, &QToolButton::clicked, this, [this, index] { emit buttonClicked(index); });
    return index;
}

QToolButton* ButtonEdit::button(int index) const {
    // An index out of range gives nullptr.
    return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[static_cast<size_t>(index)] : nullptr;
}

// ---- SpinEdit -----------------------------------------------------------

SpinEdit::SpinEdit(QWidget* parent)
    : QDoubleSpinBox(parent), link_([this](const QVariant& v) {
          Showing s(showing_);
          // A null field shows 0 clamped into the range; for example, a range of 5 to 10 shows 5.
          setValue(v.isNull() ? std::clamp(0.0, minimum(), maximum()) : v.toDouble());
      }) {
    setDecimals(0);
    setRange(-2147483647.0, 2147483647.0);
    connect(this, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        if (showing_) return;
        // With no decimals the value is written as a rounded 64-bit integer: 2.5 becomes 3, since
        // llround rounds halves away from zero. Otherwise it is written as a double.
        if (decimals() == 0) link_.write(static_cast<qlonglong>(std::llround(v)));
        else link_.write(v);
    });
}

// ---- DateEdit -----------------------------------------------------------

DateEdit::DateEdit(QWidget* parent)
    : QFrame(parent),
      edit_(new DateBox),
      today_(new QToolButton),
      todayProvider_([] { return QDate::currentDate(); }),
      link_([this](const QVariant& v) {
          Showing s(showing_);
          // setDate makes its own Showing guard nested in this one; a null field shows the empty
          // box.
          setDate(v.isNull() ? std::nullopt : std::optional<QDate>(v.toDate()));
      }) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    edit_->setCalendarPopup(true);
    // The lowest date stands for "no date" and shows as an empty box.
    edit_->setMinimumDate(QDate(1752, 9, 14));
    // A single space makes the minimum date display blank; an empty special text would turn the
    // special value off.
    edit_->setSpecialValueText(" ");
    edit_->setDisplayFormat(LocaleDateFormat());
    today_->setText(tr("Today"));
    today_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(edit_, 1);
    layout->addWidget(today_);
    setFocusProxy(edit_);
    // Only user changes reach userChanged; setDate's guard hides programmatic ones.
    connect(edit_, &QDateEdit::dateChanged, this, [this] {
        if (!showing_) userChanged();
    });
    connect(today_, &QToolButton::clicked, this, [this] {
        // setDate suppresses the dateChanged handler, so the Today button reports its change
        // explicitly.
        setDate(todayProvider_());
        userChanged();
    });
}

std::optional<QDate> DateEdit::date() const {
    // The minimum date reads back as no date, so it can never be stored as a real date.
    if (edit_->date() == edit_->minimumDate()) return std::nullopt;
    return edit_->date();
}

void DateEdit::setDate(const std::optional<QDate>& date) {
    Showing s(showing_);
    // Both nullopt and an invalid date show the empty box.
    edit_->setDate(date && date->isValid() ? *date : edit_->minimumDate());
}

void DateEdit::userChanged() {
    const std::optional<QDate> d = date();
    // dateChanged is emitted even when unbound. An empty box writes null.
    emit dateChanged(d);
    if (!link_.bound()) return;
    if (!d) {
        link_.write(QVariant());
    } else if (link_.kind() == FieldKind::DateTime) {
        const QVariant old = link_.current();
        // The stored time of day is kept (09:30 stays 09:30 on a new date); a null field gives
        // midnight. The result is built in UTC.
        const QTime time = old.isNull() ? QTime(0, 0) : old.toDateTime().time();
        link_.write(QDateTime(*d, time, Qt::UTC));
    } else if (link_.kind() == FieldKind::Text) {
        // Text fields receive the date as MM/dd/yyyy.
        link_.write(d->toString("MM/dd/yyyy"));
    } else {
        link_.write(*d);
    }
}

// ---- TimeEdit -----------------------------------------------------------

TimeEdit::TimeEdit(QWidget* parent)
    : QTimeEdit(parent), link_([this](const QVariant& v) {
          Showing s(showing_);
          // Null shows midnight. Text is read as HH:mm, and any other type as a date-time.
          if (v.isNull()) setTime(QTime(0, 0));
          else if (v.typeId() == QMetaType::QString) setTime(QTime::fromString(v.toString(), "HH:mm"));
          else setTime(v.toDateTime().time());
      }) {
    // Starts in the locale's own clock mode.
    set24Hour(LocaleUses24Hour());
    connect(this, &QTimeEdit::timeChanged, this, [this](const QTime& t) {
        if (showing_ || !link_.bound()) return;
        if (link_.kind() == FieldKind::Text) {
            // Text fields get the time as HH:mm.
            link_.write(t.toString("HH:mm"));
            return;
        }
        const QVariant old = link_.current();
        // Otherwise the stored date is kept, and a null field uses a fixed day. The value is
        // written as a UTC date-time.
        const QDate day = old.isNull() ? QDate(1899, 12, 30) : old.toDateTime().date();
        link_.write(QDateTime(day, t, Qt::UTC));
    });
}

void TimeEdit::set24Hour(bool on) {
    hour24_ = on;
    // Guarded so that a timeChanged raised by the format change is not written to the field.
    Showing s(showing_);
    // The locale's own clock where it is the one asked for.
    if (on == LocaleUses24Hour()) setDisplayFormat(LocaleTimeFormat());
    else setDisplayFormat(on ? "HH:mm" : "h:mm AP");
}

void TimeEdit::keyPressEvent(QKeyEvent* e) {
    const QString text = e->text();
    const bool digit = text.size() == 1 && text[0].isDigit() &&
                       !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Any other key, including digits pressed with Ctrl, Alt or Meta, ends the digit run and goes
    // to Qt.
    if (!digit) {
        typed_.clear();
        QTimeEdit::keyPressEvent(e);
        return;
    }
    // A fifth digit starts a new run. Typing 1, 2, 3 gives 1:23, and a fourth digit 4 gives 12:34.
    // A following 5 restarts the run with just "5".
    typed_ = typed_.size() >= 4 ? text : typed_ + text;
    if (typed_.size() >= 3) {
        // The last two digits are the minutes, the ones before the hours.
        const int hours = typed_.left(typed_.size() - 2).toInt(), minutes = typed_.right(2).toInt();
        // Impossible values such as "2599" (25 hours) fall through to Qt's own handling of the
        // digit.
        if (hours < 24 && minutes < 60) {
            setTime(QTime(hours, minutes));
            // The cursor is left in the minute section and the key is consumed.
            setCurrentSection(QDateTimeEdit::MinuteSection);
            e->accept();
            return;
        }
    }
    QTimeEdit::keyPressEvent(e);
}

void TimeEdit::focusInEvent(QFocusEvent* e) {
    // Focusing the box ends any digit run, so later digits start fresh.
    typed_.clear();
    QTimeEdit::focusInEvent(e);
}

void TimeEdit::mousePressEvent(QMouseEvent* e) {
    // A click ends the digit run in the same way.
    typed_.clear();
    QTimeEdit::mousePressEvent(e);
}

// ---- ColorBox -----------------------------------------------------------

namespace {
// Stored as 0xRRGGBB for QColor::fromRgb, which is the opposite byte order from toColorValue's
// red-in-lowest-byte value.
const std::pair<const char*, QRgb> kNamedColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x800000}, {"Green", 0x008000},   {"Olive", 0x808000},
    {"Navy", 0x000080},   {"Purple", 0x800080}, {"Teal", 0x008080},    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},    {"Lime", 0x00FF00},    {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF},   {"White", 0xFFFFFF},
};

QIcon swatchIcon(const QColor& c) {
    // A 16 x 12 fill with a 1 px dark grey border.
    QPixmap pix(16, 12);
    pix.fill(c);
    QPainter p(&pix);
    p.setPen(Qt::darkGray);
    p.drawRect(0, 0, pix.width() - 1, pix.height() - 1);
    return QIcon(pix);
}
}  // namespace

ColorBox::ColorBox(QWidget* parent)
    : QComboBox(parent),
      picker_([this](const QColor& start) { return QColorDialog::getColor(start, this); }),
      link_([this](const QVariant& v) {
          Showing s(showing_);
          if (v.isNull()) {
              // A null field shows black.
              setColor(Qt::black);
              return;
          }
          if (v.typeId() == QMetaType::QString) {
              bool ok = false;
              // Text is trimmed and parsed as a decimal colour value: "255" gives red and "65280"
              // gives green. Text that does not parse shows black.
              const qlonglong n = v.toString().trimmed().toLongLong(&ok);
              setColor(ok ? fromColorValue(n) : QColor(Qt::black));
          } else {
              setColor(fromColorValue(v.toLongLong()));
          }
      }) {
    for (const auto& [name, rgb] : kNamedColors) addColorItem(name, QColor::fromRgb(rgb));
    // "Custom..." is the only entry without item data, which is how activatedAt recognises it.
    addItem(tr("Custom..."));
    connect(this, &QComboBox::activated, this, &ColorBox::activatedAt);
}

int ColorBox::addColorItem(const QString& name, const QColor& c, int at) {
    // A negative position appends the item.
    if (at < 0) at = count();
    insertItem(at, swatchIcon(c), name, c);
    return at;
}

int ColorBox::indexOfColor(const QColor& c) const {
    for (int i = 0; i < count(); ++i) {
        const QVariant v = itemData(i);
        // rgb() ignores alpha; entries without data ("Custom...") are skipped.
        if (v.isValid() && v.value<QColor>().rgb() == c.rgb()) return i;
    }
    return -1;
}

QColor ColorBox::color() const {
    const QVariant v = itemData(currentIndex());
    // Black when the current entry has no colour data.
    return v.isValid() ? v.value<QColor>() : QColor(Qt::black);
}

void ColorBox::setColor(const QColor& color) {
    int i = indexOfColor(color);
    // A second setColor with the same colour finds this entry again. lastIndex_ records it as the
    // entry to return to.
    if (i < 0) i = addColorItem(color.name(QColor::HexRgb).toUpper(), color, count() - 1);  // before "Custom..."
    setCurrentIndex(i);
    lastIndex_ = i;
}

void ColorBox::activatedAt(int index) {
    QColor chosen;
    // For "Custom..." the picker is asked. An invalid answer, or no picker at all, returns to
    // lastIndex_ and emits nothing.
    if (!itemData(index).isValid()) {
        chosen = picker_ ? picker_(color()) : QColor();
        if (!chosen.isValid()) {
            setCurrentIndex(lastIndex_);
            return;
        }
        setColor(chosen);
    } else {
        chosen = itemData(index).value<QColor>();
        lastIndex_ = index;
    }
    // Emitted whether bound or not.
    emit colorChanged(chosen);
    if (!link_.bound() || showing_) return;
    // Pure blue (0, 0, 255) becomes 16711680, written as a number or as the text "16711680".
    if (link_.kind() == FieldKind::Text) link_.write(QString::number(toColorValue(chosen)));
    else link_.write(static_cast<qlonglong>(toColorValue(chosen)));
}

// ---- FontNameBox --------------------------------------------------------

FontNameBox::FontNameBox(QWidget* parent)
    : QFontComboBox(parent), link_([this](const QVariant& v) {
          Showing s(showing_);
          // The field's text is taken as a font family name.
          setCurrentFont(QFont(v.toString()));
      }) {
    connect(this, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
        // Only the family name is written, not size or style.
        if (!showing_) link_.write(f.family());
    });
}

// ---- ImageEdit ----------------------------------------------------------

ImageEdit::ImageEdit(QWidget* parent)
    : QFrame(parent), label_(new QLabel), link_([this](const QVariant& v) {
          // Stores the field's bytes and redraws, without emitting imageChanged or writing back.
          data_ = v.toByteArray();
          showImage();
      }) {
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    label_->setAlignment(Qt::AlignCenter);
    label_->setMinimumSize(16, 16);
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(label_);
}

void ImageEdit::setImageData(const QByteArray& data) {
    data_ = data;
    showImage();
    emit imageChanged();
    // Empty bytes are written as null, so clearing the picture empties the field.
    link_.write(data_.isEmpty() ? QVariant() : QVariant(data_));
}

bool ImageEdit::loadFromFile(const QString& path) {
    QFile f(path);
    // Unreadable or oversized files are refused before reading. Bytes that do not decode as a
    // picture also return false and change nothing.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxImageBytes) return false;
    const QByteArray data = f.readAll();
    QPixmap probe;
    if (!probe.loadFromData(data)) return false;
    setImageData(data);
    return true;
}

void ImageEdit::clear() { setImageData({}); }

void ImageEdit::showImage() {
    // Decoded anew from data_ on each call. Undecodable bytes leave image_ null and the label
    // empty, while data_ keeps them.
    image_ = QPixmap();
    if (!data_.isEmpty()) image_.loadFromData(data_);
    if (image_.isNull()) {
        label_->clear();
        return;
    }
    // Only shrinks: the room is the label size capped at the image size. An 800 x 600 picture in a
    // 200 x 200 label shows at 200 x 150, and a small picture keeps its own size. An empty room
    // (label not yet sized) uses the picture's size.
    const QSize room = label_->size().boundedTo(image_.size());
    label_->setPixmap(image_.scaled(room.isEmpty() ? image_.size() : room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void ImageEdit::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Rescales on each resize while a picture is shown.
    if (!image_.isNull()) showImage();
}

// ---- MemoEdit -----------------------------------------------------------

MemoEdit::MemoEdit(QWidget* parent)
    : QPlainTextEdit(parent), link_([this](const QVariant& v) {
          Showing s(showing_);
          const QString text = v.toString();
          // Replacing equal text is skipped because setPlainText resets the cursor and the undo
          // history.
          if (text != toPlainText()) setPlainText(text);
      }) {
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // Each text change writes the whole text.
        if (!showing_) link_.write(toPlainText());
    });
}

}  // namespace telvo::ui
