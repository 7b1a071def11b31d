#pragma once

#include "code_service/code_check.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace CodeService {

// What the code is, once its form has been looked at: the standard Base64 text, where each of
// its characters stood as the user typed it, or the findings that stop the check.
struct CodeForm
{
    QString text;  // without blanks, with '+' and '/'; empty, or not standard Base64, when it stops
    QList<int> typedPositions;  // 1-based, counted in characters as typed, blanks included
    QByteArray signature;       // the bytes text stands for; empty when it stops
    bool stops = false;
};

// Looks at the form of code, as typed, for a key of keyBits, adding what is wrong with it to
// findings.
CodeForm lookAtForm(const QString &code, int keyBits, QList<CodeFinding> &findings);

QString formRejection();

} // namespace CodeService
