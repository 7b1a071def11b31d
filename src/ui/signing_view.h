#pragma once

#include "ui/certificate_choice.h"

#include <QString>

#include <optional>

class QWidget;

namespace Gui {

// What the signing controller needs of the window: the fields as typed, and the ways to
// show what it decided. The window is its one implementation; its widgets stay its own.
class SigningView
{
public:
    virtual ~SigningView() = default;

    virtual QString softwareHouseCnpj() const = 0;
    virtual QString taxpayerCnpj() const = 0;
    virtual QString password() const = 0;
    // The certificate field's text, as shown or set.
    virtual QString certificateText() const = 0;

    // The chosen certificate in the certificate field, the password field as it asks for it,
    // "Assinar" enabled when there is one.
    virtual void showChoice(const CertificateChoice &choice) = 0;
    virtual void enableSigning(bool enabled) = 0;
    // The output area: a code, selected for copying, after "Operação Concluida."; or the
    // words of a tool, module or the system; or nothing.
    virtual void showCode(const QString &code) = 0;
    virtual void showOutput(const QString &text) = 0;
    virtual void clearOutput() = 0;
    virtual void showMessage(const QString &text) = 0;
    virtual void showErrorReport(const QString &text) = 0;
    virtual bool askYesNo(const QString &question) = 0;
    // The file dialog at "...": the file chosen, or nothing when the user cancelled.
    virtual std::optional<QString> chooseCertificateFile(const QString &lastChosen) = 0;
    // Whether the window is still there after a wait (closing it ends the wait).
    virtual bool isShown() const = 0;
    // The window that the waits, menus and a middleware's own dialogs belong to.
    virtual QWidget *ownerWindow() = 0;
};

} // namespace Gui
