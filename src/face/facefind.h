#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

// What the face detector found on a photo. All coordinates are in pixels of
// the photo that was handed in (not of the scaled copy the detector works on).
//
// "Crown" here is the top of the head as the photo shows it: hair included,
// and a head covering where one is worn. That is the reading of the German
// rules ("Kinn bis Scheitel", chin to the top of the head), which every
// template's crown band uses; ICAO's "crown" without hair would sit lower.
struct FaceFind
{
    bool found = false;
    QRectF face; // the detector's face box
    bool eyesFound = false;
    QPointF leftEye;        // eye centre on the left of the picture
    QPointF rightEye;       // eye centre on the right of the picture
    double tiltDegrees = 0; // eye line against the horizontal, clockwise positive
    double crownY = 0;      // top of the head (hair included)
    double chinY = 0;       // bottom of the chin
    double confidence = 0;  // 0 .. 1

    // The 68 landmarks in the order of the iBUG 300-W annotation (see
    // facegeometry.h); empty when only the box is known.
    QList<QPointF> landmarks;
    // The crown was told from the backdrop above the head; false: estimated
    // from the face's proportions (hair that blends into the backdrop).
    bool crownMeasured = false;
    // Faces of comparable size with plausible landmarks (1 for a single one).
    int faceCount = 0;
    // The head reaches past an edge of the photo.
    bool cutByEdge = false;
    // Why the frame is not put on this face, in German (two faces, a head cut
    // by the edge); empty when it may be.
    QString problem;
};

// The eye line's angle in degrees, clockwise positive (y grows downwards):
// 0 for a level line, positive when the right eye sits lower.
double eyeLineTilt(QPointF leftEye, QPointF rightEye);
