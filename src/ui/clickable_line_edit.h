#pragma once

#include <QLineEdit>

namespace Gui {

// A read-only text field that acts as a button for the mouse only: a click emits
// clicked(); reaching it with Tab and pressing keys there does nothing.
class ClickableLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace Gui
