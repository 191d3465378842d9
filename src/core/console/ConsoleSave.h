#pragma once

#include <QString>

#include <string_view>

// Writes bytes to fileName through a temporary file beside it that is renamed into place, so a
// failure leaves any earlier file whole. Returns false and a message for the user on failure.
bool saveConsoleFile(const QString& fileName, std::string_view bytes, QString* errorMessage);
