#pragma once

#include "code_service/key_source.h"

#include <QString>

#include <optional>

class QWidget;

namespace Gui {

// The code of the two CNPJs made with the key Windows keeps for a certificate of the store
// (store_signing_windows.cpp), on a thread of its own, so that a middleware that does not
// answer keeps only that thread waiting; its PIN dialog, if any, belongs to window. Nothing
// when the user gave up waiting. Elsewhere there is no store, and no code.
std::optional<CodeService::BindingCode> storeCode(QWidget *window, const QString &reference,
                                                  const QString &softwareHouseCnpj, const QString &taxpayerCnpj);

} // namespace Gui
