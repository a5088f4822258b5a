#pragma once

#include <QPointF>
#include <QRectF>

// What the face detector found on a photo. All coordinates are in pixels of
// the photo that was handed in (not of the scaled copy the detector works on).
struct FaceFind
{
    bool found = false;
    QRectF face; // the detector's face box
    bool eyesFound = false;
    QPointF leftEye;        // eye centre on the left of the picture
    QPointF rightEye;       // eye centre on the right of the picture
    double tiltDegrees = 0; // eye line against the horizontal, clockwise positive
    double crownY = 0;      // estimated top of the head (hair included)
    double chinY = 0;       // estimated bottom of the chin
    double confidence = 0;  // 0 .. 1
};

// The eye line's angle in degrees, clockwise positive (y grows downwards):
// 0 for a level line, positive when the right eye sits lower.
double eyeLineTilt(QPointF leftEye, QPointF rightEye);
