#include "settings/WindowPlacement.h"

#include <algorithm>

namespace {

qint64 areaOf(const QRect& r)
{
    return r.isEmpty() ? 0 : qint64(r.width()) * r.height();
}

// Start and length of a span of the given length inside [begin, begin + room), moved as little
// as possible.
int placeInside(int start, int length, int begin, int room)
{
    if (start < begin)
        return begin;
    const qint64 overhang = qint64(start) + length - (qint64(begin) + room);
    return overhang > 0 ? int(start - overhang) : start;
}

} // namespace

namespace window_placement {

QRect fitOnScreens(const QRect& stored, const QList<QRect>& areas, qsizetype primary,
                   const QSize& minimum)
{
    if (areas.isEmpty())
        return stored;

    // Windows leaves a snapped or maximized window a few pixels over the edges, and a window
    // dragged a little off a screen is still in easy reach: only the part inside a margin along
    // the window's edges has to be on the screens.
    const QRect inner = stored.adjusted(kEdgeSlack, kEdgeSlack, -kEdgeSlack, -kEdgeSlack);
    qint64 covered = 0;
    qsizetype best = -1;
    qint64 bestOverlap = 0;
    for (qsizetype i = 0; i < areas.size(); ++i) {
        covered += areaOf(inner.intersected(areas[i]));
        const qint64 overlap = areaOf(stored.intersected(areas[i]));
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = i;
        }
    }
    // Screens do not overlap one another, so the overlaps add up to the part that is visible.
    const bool bigEnough = stored.width() >= minimum.width() && stored.height() >= minimum.height();
    if (bigEnough && !inner.isEmpty() && covered == areaOf(inner))
        return stored;

    if (best < 0)
        best = primary >= 0 && primary < areas.size() ? primary : 0;
    const QRect area = areas[best];
    const int width = std::min(std::max(stored.width(), minimum.width()), area.width());
    const int height = std::min(std::max(stored.height(), minimum.height()), area.height());
    return QRect(placeInside(stored.x(), width, area.x(), area.width()),
                 placeInside(stored.y(), height, area.y(), area.height()), width, height);
}

} // namespace window_placement
