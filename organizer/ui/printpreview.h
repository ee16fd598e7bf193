#pragma once
// The print preview of a list gadget's grid: the UI kit's grid rendering
// (its visible columns, groups and headers on every page) in Qt's print
// preview dialog, titled "Telvo : " and the date and time.
//
//   PrintPreview(tasksGrid, "Tasks", &bar);   // "There are no records to preview." when empty

#include <QDateTime>
#include <QString>
#include <functional>

class QPrintPreviewDialog;
class QWidget;

namespace telvo::ui {

class Grid;

// "Telvo : Thursday, March 5, 2009,  at  10:05 AM"
QString PrintTitle(const QDateTime& when);

// Opens the preview of the grid; false, after the message, when the grid
// holds no records. run shows the dialog (exec by default; tests look at it
// instead).
bool PrintPreview(const Grid& grid, const QString& title, QWidget* parent,
                  const std::function<void(QPrintPreviewDialog&)>& run = {});

}  // namespace telvo::ui
