#pragma once

#include <QImage>
#include <QList>
#include <QPointF>

// The landmarks that a passport photo's rules measure, checked against the
// picture itself. The shape predictor places its points from the face's
// overall look and can be off by a few per cent of the face's height where
// the picture says otherwise: the chin's points run into the shadow under
// the chin, an eye's points slip towards the lower lid behind glasses.
//
// grey: the picture the landmarks were found on (Format_Grayscale8); points:
// the 68 landmarks in its pixels, a pixel's centre at whole coordinates.
// Where the picture shows no clear edge or iris, the landmarks' own answer
// comes back.
namespace FaceRefine {

// The bottom of the chin: the chin's outline (landmarks 7, 8, 9, see
// FaceGeometry::chinPoint) moved up or down to the strongest edge from
// lighter skin above to darker below (the shadow the chin casts on the neck)
// within a short stretch around it.
[[nodiscard]] double chinY(const QImage &grey, const QList<QPointF> &points);

// The centre of the eye whose six points start at firstIndex
// (FaceGeometry::kLeftEye or kRightEye): the darkest disc of an iris's size
// between the eye's corners, near the points' mean.
[[nodiscard]] QPointF eyeCentre(const QImage &grey, const QList<QPointF> &points, int firstIndex);

} // namespace FaceRefine
