#include "face/facefind.h"

#include <QtMath>

double eyeLineTilt(QPointF leftEye, QPointF rightEye)
{
    const QPointF d = rightEye - leftEye;
    if (d.x() == 0 && d.y() == 0)
        return 0;
    return qRadiansToDegrees(std::atan2(d.y(), d.x()));
}
