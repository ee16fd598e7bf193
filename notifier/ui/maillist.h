#pragma once
// The mail page's lists: one source of rows (a row names a message by its
// account and number and reads its values when the grid asks), shown by
// two grids, the good list and the junk list, each keeping the rows its
// filter lets through (the junk list: the spam image).

#include <QColor>
#include <QTimer>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "notifier/engine.h"
#include "platform/ui/datasource.h"
#include "platform/ui/grid.h"

namespace telvo::notifier::ui {

class MailListSource final : public telvo::ui::DataSource {
public:
    enum Field { fImage, fStatus, fToDelete, fAccount, fFrom, fSubject, fDate, fSize, fMsgNum, fDateStr,
                 fNum, fNew, fTo, kFieldCount };
    struct Row {
        int num = 0;  // account number, 1-based
        TMailItemPtr item;
    };

    // accounts: the engine's list (names and colours are read from it).
    explicit MailListSource(const TAccountList& accounts);

    void SetUnit(const std::string& kb) { kb_ = kb; }
    // Every row at once (one notice).
    void SetRows(std::vector<Row> rows);
    void AddRow(Row row);
    void Clear() { SetRows({}); }
    // The rows' values changed (status images, flags): grids redraw and refilter.
    void Changed();
    const std::vector<Row>& Rows() const { return rows_; }
    const Row* RowAt(int row) const;
    int StatusImage(int row) const;
    // The row of a message, -1 when it has none.
    int RowOf(int num, int msgNum) const;

    telvo::ui::DataState state() const override { return telvo::ui::DataState::Browse; }
    int recordCount() const override { return int(rows_.size()); }
    int currentRow() const override { return current_; }
    void moveTo(int row) override;
    std::vector<telvo::ui::FieldInfo> fields() const override;
    QVariant value(int field) const override { return valueAt(current_, field); }
    QVariant valueAt(int row, int field) const override;
    // The list is read-only: the grids never change it.
    void edit() override {}
    void append() override {}
    void setValue(int, const QVariant&) override {}
    void post() override {}
    void cancel() override {}
    void remove() override {}

private:
    const TAccountList& accounts_;
    std::vector<Row> rows_;
    int current_ = -1;
    std::string kb_ = "KB";
};

// One of the two grids: the columns of the list, bold new messages, the
// account column in the account's colour.
class MailGrid final : public telvo::ui::Grid {
    Q_OBJECT
public:
    MailGrid(MailListSource& source, const TAccountList& accounts, bool junk,
             const std::vector<QIcon>& images, QWidget* parent = nullptr);
    bool IsJunk() const { return junk_; }
    // Column captions in the language.
    void SetCaptions(const std::function<std::string(const std::string&)>& translate);
    // Rows selected, as messages.
    std::vector<Notifier::MailRef> SelectedRefs() const;
    Notifier::MailRef FocusedRef() const;
    int SelectedCount() const;
    // The focus and the selection are put back after the rows were read
    // again (the same messages, found by account and identifier).
    bool Restoring() const { return restoring_; }
    // The columns fill the width. No caption is cut: a list too narrow for
    // them scrolls sideways. Then the subject shows a few words, the short
    // columns (status, account, date, size) their texts whole, sender and
    // recipient theirs up to a name's or an address's length; the subject
    // gets up to half of what the short columns leave, sender and recipient
    // the rest of their texts, and the subject what is left. Texts are
    // measured on the rows on screen.
    void FitColumns();
    // The width that shows a column's caption whole.
    int CaptionWidth(int column) const;
    // What the subject's few words need on the rows first..last.
    int FewWordsWidth(int first, int last) const;

signals:
    void keyTyped(int key);  // "." and Enter reach the window
    void pressed();          // the grid became the current one

protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;

private:
    using Key = std::pair<int, std::string>;  // account, identifier
    Key KeyOf(int sourceRow) const;
    void Remember();
    void Restore();

    MailListSource& source_;
    bool junk_;
    std::vector<Key> selected_;
    Key focused_;
    bool restoring_ = false;
    QTimer fitLater_;  // once the rows that came in are laid out
};

}  // namespace telvo::notifier::ui
