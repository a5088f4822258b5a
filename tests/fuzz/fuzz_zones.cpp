// The head zones beside a template ("<template>.zones").
#include "fuzzsupport.h"

#include "template/zonesfile.h"

#include <cmath>

QList<QByteArray> fuzzSeeds()
{
    return {
        QByteArray("# Kopfzonen\r\n[Zonen]\r\nScheitel=0.0667 0.1111\r\nKinn=0.8000 0.8889\r\n"
                   "Augen=0.3000 0.5000\r\nMitte=0.5000\r\n"),
        QByteArray("[Zonen]\nScheitel=0.1571 0.1857\nKinn=0.6000 0.7000\nMitte=0.5000\n"),
        QByteArray("[zonen]\nscheitel = 1e-3 0.1\nKINN=0.9 1\n[Andere]\nAugen=0 1\n"),
        QByteArray("[Zonen]\nScheitel=0.1 0.05\nKinn=nan inf\n"),
        QByteArray("\xEF\xBB\xBF[Zonen]\0\nKinn=\xFF", 18),
        QByteArray(),
        QByteArray("[Zonen]\nScheitel=0.1571 0.1857\nKin"),
    };
}

void fuzzOne(const QByteArray &bytes)
{
    QString why;
    const auto z = parseTemplateZones(bytes, &why);
    if (!z) {
        if (why.isEmpty())
            qFatal("refused without a reason");
        return;
    }
    for (double v : {z->crownTop, z->crownBottom, z->chinTop, z->chinBottom, z->eyeTop,
                     z->eyeBottom, z->centreX}) {
        if (!std::isfinite(v) || v < 0 || v > 1)
            qFatal("a zone outside the frame");
    }
    if (!(z->crownTop <= z->crownBottom && z->crownBottom < z->chinTop &&
          z->chinTop <= z->chinBottom && z->eyeTop <= z->eyeBottom && z->fromTemplate))
        qFatal("zones out of order");
}
