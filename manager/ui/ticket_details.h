// A ticket's details (a double click on the ticket list, or its Details
// button): its server and client, its flags in words, the encryption types
// of the ticket and of its session key, its times and its addresses, as
// "kvk klist -v" lists them.
#pragma once

#include "manager/core/manager_state.h"
#include "manager/ui/dialog_base.h"

namespace kvkapps {

class TicketDetailsDialog : public ManagerDialog {
    Q_OBJECT
public:
    TicketDetailsDialog(QWidget *owner, const TicketRow &ticket);
};

} // namespace kvkapps
