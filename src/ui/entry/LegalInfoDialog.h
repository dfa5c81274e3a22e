#pragma once

#include "EntryAddresses.h"
#include "InfoDialog.h"
#include "ui/style/ExternalLinks.h"

namespace kaleidra {

// "Información Legal": who runs the service, the no-storage policy, the
// disclaimer, reports, contact, and links to the full terms and privacy policy.
class LegalInfoDialog : public InfoDialog {
    Q_OBJECT
public:
    LegalInfoDialog(EntryAddresses addresses, UrlOpener opener = systemUrlOpener(), QWidget* parent = nullptr);

private:
    EntryAddresses addresses_;
    UrlOpener opener_;
};

}  // namespace kaleidra
