// The table model's road into the notifications: the changed row's table is
// already known, so it is not looked up again by name.
#pragma once

#include "zorrel/store/table_model.h"

namespace zorrel::tables {

// SendNotification for a row of a known table.
void NotifyRowChange(const RowObject *row, const TableData *table);

}  // namespace zorrel::tables
