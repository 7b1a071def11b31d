#pragma once

#include <QPlainTextEdit>

namespace Gui {

// The field a code to check is pasted into. A code is a few hundred characters (344 for the
// RSA-2048 keys the devices expect, 684 for RSA-4096); a paste or drop that would leave the
// field longer than maximumLength is not taken at all, since laying out megabytes of text
// would hold the window for minutes.
class CodeTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr qsizetype maximumLength = 4096;

    explicit CodeTextEdit(QWidget *parent = nullptr);

    // What the field says when a paste was refused: the text was too long to be a code.
    static QString refusalText(qsizetype pastedLength);

signals:
    // A paste or drop of pastedLength characters was refused.
    void pasteRefused(qsizetype pastedLength);

protected:
    void insertFromMimeData(const QMimeData *source) override;
};

} // namespace Gui
