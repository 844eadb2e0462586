#pragma once

#include <QTranslator>

#include <memory>

namespace ui {

/// Qt's own texts of the window (the edit boxes' context menu, the standard dialogs) in Italian,
/// like the rest of it: qtbase_it from Qt's translations folder, installed on the running
/// application for as long as the returned translator lives. Null when that file is not there:
/// those texts then stay in English.
std::unique_ptr<QTranslator> CaricaTraduzioniQt();

}  // namespace ui
