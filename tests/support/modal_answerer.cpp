/*
 * Every 10 ms a timer looks for an open popup menu or modal widget, records what it shows and then
 * answers it through clicks, key presses or a callback. Each tick handles one widget, a popup
 * ahead of a modal one. The answers for menus and file dialogs are spent on first use, while the
 * one for message boxes holds until the test changes it. The functions at the end build the
 * callbacks for file dialogs.
 */
#include "modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

ModalAnswerer::ModalAnswerer(QObject *parent) : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::answer);
    m_timer.start(10);
}

QStringList ModalAnswerer::boxTexts() const
{
    QStringList texts;
    for (const SeenBox &box : boxes)
        texts << box.text;
    return texts;
}

void ModalAnswerer::answer()
{
    if (auto *menu = answerMenus ? qobject_cast<QMenu *>(QApplication::activePopupWidget()) : nullptr;
        menu && menu->isVisible()) {
        SeenMenu seen;
        QAction *pick = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            seen.actions << action->text();
            if (!pick && !answerMenu.isEmpty() && action->text().startsWith(answerMenu))
                pick = action;
        }
        // Read before setActiveAction below moves the highlight.
        seen.active = menu->activeAction() ? menu->activeAction()->text() : QString();
        menus.append(seen);
        // Spent even if no item matched, so an old answer cannot pick from a later menu.
        answerMenu.clear();
        if (pick) {
            menu->setActiveAction(pick);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            QTest::keyClick(menu, Qt::Key_Escape);
        }
        return;
    }
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        QStringList buttonTexts;
        for (QAbstractButton *button : box->buttons())
            buttonTexts << button->text();
        boxes.append({box->objectName(), box->windowTitle(), box->text(), box->icon(), buttonTexts,
                      box->defaultButton() ? box->defaultButton()->text() : QString()});
        const QList<QAbstractButton *> buttons = box->buttons();
        // A box with a single button is closed by it, whatever answerQuestion says.
        if (buttons.size() == 1) {
            buttons.first()->click();
            return;
        }
        for (QAbstractButton *button : buttons) {
            // The whole text must match, including any "&" that marks a shortcut.
            if (!answerQuestion.isEmpty() && button->text() == answerQuestion) {
                button->click();
                return;
            }
        }
        QTest::keyClick(box, Qt::Key_Escape);
    } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
        dialogs.append({dialog->objectName(), dialog->windowTitle(), dialog->nameFilters(), dialog->selectedNameFilter(),
                        dialog->selectedFiles(), dialog->directory().absolutePath()});
        const auto respond = answerFileDialog ? answerFileDialog : cancelDialog();
        // Cleared before the call, so the callback can itself set the answer for the next dialog.
        answerFileDialog = nullptr;
        respond(dialog);
    }
}

std::function<void(QFileDialog *)> typeFileName(const QString &path)
{
    return [path](QFileDialog *dialog) {
        // The name belongs to a child of Qt's own dialog; a native one has no such child. A failed
        // QVERIFY leaves only this lambda, with the dialog still open.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        // The name is put in whole: typing it letter by letter here would open the
        // completer's popup, which takes the keyboard (the end-to-end test types it).
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    };
}

std::function<void(QFileDialog *)> chooseWithFilter(const QString &filterPrefix, const QString &path)
{
    return [filterPrefix, path](QFileDialog *dialog) {
        auto *filters = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        QVERIFY(filters);
        const int index = filters->findText(filterPrefix, Qt::MatchStartsWith);
        QVERIFY(index >= 0);
        // The filter has to come first, because typeFileName ends with the Return that accepts the
        // dialog.
        filters->setCurrentIndex(index);
        typeFileName(path)(dialog);
    };
}

std::function<void(QFileDialog *)> cancelDialog()
{
    return [](QFileDialog *dialog) { dialog->reject(); };
}
