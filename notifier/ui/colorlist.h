#pragma once
// A drop-down list of colours by name (the classic sixteen and the X11
// names), each with its swatch, holding a colour as its stored text.

#include "notifier/model.h"

#include <QComboBox>
#include <string>

namespace telvo::notifier::ui {

class ColorList : public QComboBox {
    Q_OBJECT
public:
    explicit ColorList(QWidget* parent = nullptr);
    TColor color() const;
    // A colour the list lacks is added under its stored text.
    void setColor(TColor color);
    // The stored text of the colour ("clRed", "$00123456").
    std::string colorText() const;
};

} // namespace telvo::notifier::ui
