// Texts of the configuration sheets, by their numbers in the program's
// string table (other numbers come from the manager's own table).
#pragma once

#include "manager/sheets/config_model.h"

#include <QString>

class QWidget;

namespace kvkapps::sheets {

QString sheetText(int id);
// Shows one of the sheets' message boxes; returns K5UI_ID*.
int showSheetMessage(QWidget *owner, const SheetMessage &message);
// The configuration help-topic table: (control, topic) pairs ended by (0, 0).
const std::vector<uint32_t> &configHelpTable();

} // namespace kvkapps::sheets
