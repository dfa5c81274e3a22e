#pragma once

#include "AppTheme.h"

#include <QList>
#include <QString>

namespace kaleidra {

// The themes that ship with the program, in list order. They can be
// neither replaced nor deleted; "default" stands in wherever no theme is chosen.
class BuiltInThemes {
public:
    static const QList<AppTheme>& all();
    static const AppTheme& defaultTheme();
    static bool contains(const QString& id);
    static inline const QString kDefaultId = QStringLiteral("default");
};

}  // namespace kaleidra
