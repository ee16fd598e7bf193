#include "organizer/ui/actionservices.h"

#include <QPointer>

#include "organizer/ui/telvobar.h"
#include "organizer/utils.h"

namespace telvo::ui {

scheduler::ActionServices BarActionServices(TelvoBar& bar) {
    scheduler::ActionServices services;
    // The windows may outlive a bar that is being torn down.
    QPointer<TelvoBar> alive(&bar);
    services.run = [alive](const std::string& url) {
        if (alive) alive->RunActionUrl(QString::fromStdString(url));
    };
    services.newUniqueId = [] { return NewUniqueId(); };
    return services;
}

}  // namespace telvo::ui
