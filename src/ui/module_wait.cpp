#include "ui/module_wait.h"

#include "ui/program_title.h"

#include <QEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

namespace Gui {

namespace {

// How long a module may be silent before the user is offered a way out: long enough that a
// token answering as usual never shows it.
constexpr std::chrono::milliseconds silenceBeforeTheWait(2000);

// Calls `onClose` when the watched window is closed, and lets the close go on.
class CloseWatcher : public QObject
{
public:
    explicit CloseWatcher(std::function<void()> onClose) : m_onClose(std::move(onClose)) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            m_onClose();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClose;
};

} // namespace

bool waitUntilAnswered(QWidget *window, const std::function<bool()> &answered, const WaitOptions &options)
{
    QEventLoop loop;
    bool givenUp = false;
    const auto giveUp = [&givenUp, &loop] {
        givenUp = true;
        loop.quit();
    };

    // Not modal: a modal wait would keep the window's close button from closing the window.
    // The window is disabled instead, and the wait, a window of its own, enabled.
    QProgressDialog wait(options.text.isEmpty() ? QStringLiteral("Aguardando o módulo PKCS #11 (token ou cartão)…")
                                                : options.text,
                         QStringLiteral("Cancelar"), 0, 0, window);
    wait.setObjectName(QStringLiteral("ModuleWait"));
    wait.setWindowTitle(programTitle());
    wait.setWindowModality(Qt::NonModal);
    wait.setAutoReset(false);
    wait.setAutoClose(false);
    QObject::connect(&wait, &QProgressDialog::canceled, &loop, giveUp);
    QObject::connect(&wait, &QDialog::rejected, &loop, giveUp);
    QTimer showWait;
    showWait.setSingleShot(true);
    QObject::connect(&showWait, &QTimer::timeout, &wait, [&wait, &showWait, &options] {
        // Not over a question the user is answering, nor taking the keyboard from it.
        if (options.userAskedElsewhere && options.userAskedElsewhere()) {
            showWait.start(silenceBeforeTheWait);
            return;
        }
        wait.show();
        wait.raise();
        wait.activateWindow();
    });

    CloseWatcher closing(giveUp);
    window->installEventFilter(&closing);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&answered, &loop] {
        if (answered())
            loop.quit();
    });

    window->setEnabled(false);
    wait.setEnabled(true);
    poll.start(20);
    showWait.start(silenceBeforeTheWait);
    loop.exec();
    window->removeEventFilter(&closing);
    window->setEnabled(true);
    return !givenUp && answered();
}

} // namespace Gui
