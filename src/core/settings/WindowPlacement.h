#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// Where a window stored in the settings file goes on the screens there are now: a file edited by
// hand, or written on a machine with a bigger or an extra monitor, must not give a window larger
// than any screen or one that nobody can see.
namespace window_placement {

// How far a window may reach over the edges of the screens and still count as on them.
constexpr int kEdgeSlack = 32;

// stored: the window's place and size from the file. areas: the available geometry of each screen
// (without task bars and docks); primary: the index of the primary one. The stored rectangle is
// kept when the screens hold it whole, but for up to kEdgeSlack along its edges (also across two
// screens); otherwise it is made to fit the screen it overlaps most (the primary when it overlaps
// none): no larger than that screen, no smaller than minimum, and moved inside by as little as
// needed.
QRect fitOnScreens(const QRect& stored, const QList<QRect>& areas, qsizetype primary,
                   const QSize& minimum);

} // namespace window_placement
