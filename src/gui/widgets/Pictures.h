#pragma once

#include <QIcon>
#include <QImage>

// The program's pictures, painted in code so they stay sharp at every size and need no files.
namespace Pictures {

enum class Picture { Program, Restart, Clear, Save, Interrupt };

// One picture on a transparent square of size x size pixels.
QImage render(Picture picture, int size);

// 16 to 256 pixels: the window, task bar and desktop icon.
QIcon programIcon();
// 16 to 48 pixels each, for the toolbar and the actions.
QIcon restartIcon();
QIcon clearIcon();
QIcon saveIcon();
QIcon interruptIcon();

} // namespace Pictures
