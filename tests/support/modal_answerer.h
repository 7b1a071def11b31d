#pragma once

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class QFileDialog;

// Answers the modal boxes and dialogs a window opens while a test drives it, without
// sleeping: it looks at QApplication::activeModalWidget() from the event loop that the
// modal box itself runs, records what it saw and answers it.
class ModalAnswerer : public QObject
{
    Q_OBJECT

public:
    struct SeenBox
    {
        QString objectName;
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QStringList buttons;    // their texts
        QString defaultButton;  // its text
    };

    struct SeenDialog
    {
        QString objectName;
        QString title;
        QStringList nameFilters;
        QString selectedNameFilter;
        QStringList preselectedFiles;
        QString directory;
    };

    explicit ModalAnswerer(QObject *parent = nullptr);

    // The text of the button to press in a box with several; Escape when empty.
    QString answerQuestion;

    // What to do with the next file dialog; without one, it is cancelled.
    std::function<void(QFileDialog *)> answerFileDialog;

    struct SeenMenu
    {
        QStringList actions;  // their texts; separators left out
        QString active;       // the one highlighted when it opened
    };
    // Whether popup menus are answered too: off, they are left to the test (context menus).
    bool answerMenus = false;
    // The start of the text of the item to pick in the next popup menu; Escape when empty.
    QString answerMenu;

    QList<SeenBox> boxes;
    QList<SeenDialog> dialogs;
    QList<SeenMenu> menus;
    QStringList boxTexts() const;

private:
    void answer();
    QTimer m_timer;
};

// Answers for the file dialog, driving Qt's own dialog as a user would.
std::function<void(QFileDialog *)> typeFileName(const QString &path);
std::function<void(QFileDialog *)> chooseWithFilter(const QString &filterPrefix, const QString &path);
std::function<void(QFileDialog *)> cancelDialog();
