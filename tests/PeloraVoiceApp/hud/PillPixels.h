#pragma once
// Reading a picture of the pill without leaning on where a layout's fractions of a pixel
// put an anti-aliased edge.
#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstdlib>

namespace hud_pixels {

// Distance between two colours, channel by channel.
inline int colourDistance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// How many pixels of `box` are painted in `colour` (every channel within `tolerance`). A
// filled shape has a solid body of such pixels wherever its edges fall, so a count holds
// where the probe of one pixel lands on an edge once the layout moves by a fraction.
inline int pixelsPaintedIn(const QImage& image, const QRect& box, const QColor& colour, int tolerance = 4) {
    int count = 0;
    const QRect inside = box.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += colourDistance(image.pixelColor(x, y), colour) <= tolerance;
    return count;
}

// How many pixels a picture (a symbol's own, say) covers wholly: its solid body.
inline int solidPixels(const QImage& picture) {
    int solid = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            solid += qAlpha(picture.pixel(x, y)) == 255;
    return solid;
}

} // namespace hud_pixels
