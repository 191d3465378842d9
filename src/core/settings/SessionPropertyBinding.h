#pragma once

#include "history/HistoryEntries.h"

#include <functional>
#include <QString>

// How the settings store reaches one published property of the window or one of its components
// without knowing any widget: the declared names that form the key, and typed accessors.
struct SessionPropertyBinding {
    enum class Kind { Integer, WindowState, List };

    QString componentName; // as the component declares it: the key keeps this spelling
    QString propertyName;
    Kind kind = Kind::Integer;

    std::function<int()> getInteger;
    std::function<void(int)> setInteger;
    // "wsNormal", "wsMinimized" or "wsMaximized"; the store passes only one of these to the setter.
    std::function<QString()> getWindowState;
    std::function<void(const QString&)> setWindowState;
    // A list of texts as their bytes: read where the window holds it (unchanged while the store
    // saves), and handed over whole when the file is read.
    std::function<const HistoryEntries&()> getList;
    std::function<void(HistoryEntries&&)> setList;
};
