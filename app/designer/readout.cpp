/*
 * Collects the figures for one pixel and then sets them out as four lines of text. pixel_readout
 * works out the position from the model's centre and calls the model's own functions for the value
 * and the local frequency; readout_text does the formatting and adds the values in degrees when
 * ppd is set. A frequency that does not exist passes between them as NaN.
 */
#include "app/designer/readout.hpp"

#include "grating/spiral/local_frequency_map.hpp"
#include "grating/spiral/sample.hpp"

#include <QStringList>
#include <cmath>
#include <numbers>

namespace kestravel::designer {

PixelReadout pixel_readout(const SpiralModel& model, std::int32_t column, std::int32_t row,
                           std::span<const std::uint16_t> levels, int bits) {
    PixelReadout out;
    out.column = column;
    out.row = row;
    const double x = column - model.centre_x;
    const double y = row - model.centre_y; // rows go down
    out.x = x;
    // y keeps the downward sense for the calls below and is flipped only for display: two rows
    // above the centre y is -2 and out.y is 2.
    out.y = -y;
    out.r = std::hypot(x, y);
    // Negating y makes the angle run counter-clockwise as seen, within -180 to 180: straight above
    // the centre, atan2(2, 0) gives 90.
    out.theta = std::atan2(-y, x) * 180 / std::numbers::pi;
    out.ppd = model.ppd;
    out.value = spiral_pixel_value(model, column, row);
    out.levels.assign(levels.begin(), levels.end());
    out.bits = bits;
    const LocalFrequency local = local_frequency_at(model, x, y);
    const double scale = model.ppd ? *model.ppd : 1.0; // the map's unit: cpd with ppd
    // Brings the map's value to cycles per pixel in either case: with a ppd of 40, 2 cycles per
    // degree become 0.05.
    out.frequency = static_cast<double>(local.frequency) / scale;
    out.direction = static_cast<double>(local.direction);
    return out;
}

QString readout_text(const PixelReadout& o) {
    const auto n = [](double v, int digits = 2) { return QString::number(v, 'f', digits); };
    QString where = QStringLiteral("pixel (%1, %2)   x %3, y %4 px")
                        .arg(o.column)
                        .arg(o.row)
                        .arg(n(o.x, 1), n(o.y, 1));
    QString polar = QStringLiteral("r %1 px").arg(n(o.r));
    QString frequency = std::isnan(o.frequency)
                            ? QStringLiteral("local frequency: none at the centre")
                            : QStringLiteral("local frequency %1 c/px").arg(n(o.frequency, 4));
    // Lengths are divided by ppd and the frequency is multiplied by it: at 40, 80 px are 2 deg and
    // 0.05 c/px is 2 c/deg. A NaN frequency gets no second unit, so the text for the centre stands
    // alone.
    if (o.ppd) {
        where += QStringLiteral(" = %1, %2 deg").arg(n(o.x / *o.ppd, 3), n(o.y / *o.ppd, 3));
        polar += QStringLiteral(" = %1 deg").arg(n(o.r / *o.ppd, 3));
        if (!std::isnan(o.frequency))
            frequency += QStringLiteral(" = %1 c/deg").arg(n(o.frequency * *o.ppd, 3));
    }
    polar += QStringLiteral("   θ %1°").arg(n(o.theta, 1));
    if (!std::isnan(o.frequency))
        frequency += QStringLiteral(", direction %1°").arg(n(o.direction, 1));
    QStringList levels;
    for (const int level : o.levels)
        levels << QString::number(level);
    // The top level shown is 255 at 8 bits and 65535 at 16. The value is narrowed from long double
    // to double first, and 17 significant digits are enough to tell any two doubles apart.
    const QString level =
        QStringLiteral("%1 %2 of %3   value %4")
            .arg(o.levels.size() == 3 ? QStringLiteral("levels R, G, B") : QStringLiteral("level"))
            .arg(levels.join(QStringLiteral(", ")))
            .arg((1 << o.bits) - 1)
            .arg(QString::number(static_cast<double>(o.value), 'g', 17));
    return where + "\n" + polar + "\n" + level + "\n" + frequency;
}

} // namespace kestravel::designer
