#include "ui/code_text_edit.h"

#include <QMimeData>
#include <QTextCursor>

namespace Gui {

CodeTextEdit::CodeTextEdit(QWidget *parent) : QPlainTextEdit(parent)
{
}

QString CodeTextEdit::refusalText(qsizetype pastedLength)
{
    return QStringLiteral("O texto colado (%1 caracteres) é longo demais para ser um Código de Vinculação e não foi "
                          "aceito: um código tem algumas centenas de caracteres (344 para uma chave RSA de 2048 "
                          "bits), e este campo aceita até %2.")
        .arg(pastedLength)
        .arg(maximumLength);
}

void CodeTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (source && source->hasText()) {
        // Counted before anything reaches the document: the text replaces the selection.
        const qsizetype pastedLength = source->text().size();
        const qsizetype kept = document()->characterCount() - 1 - textCursor().selectedText().size();
        if (kept + pastedLength > maximumLength) {
            emit pasteRefused(pastedLength);
            return;
        }
    }
    QPlainTextEdit::insertFromMimeData(source);
}

} // namespace Gui
