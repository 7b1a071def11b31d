#pragma once

#include <QString>

namespace Gui {

// The folder the certificate dialog opens in before a certificate was chosen in this run:
// the folder of the one chosen last, in an earlier run too, while that folder exists; else
// the user's Documents folder, if there is one; else the home folder.
QString certificateDialogFolder();

// Keeps the folder of the chosen certificate in the user's settings for the next runs.
// Only the folder: neither the file's name nor anything else the user typed is kept.
void rememberCertificateFolder(const QString &chosenFile);

} // namespace Gui
