#include "papersettings.h"

#include <algorithm>

QList<PaperChoice> PaperSettings::choices()
{
    QList<PaperChoice> list;
    const QStringList labels = PaperLayout::paperLabels();
    for (const PaperLayout::PaperEntry &e : PaperLayout::kPapers)
        list.append({QString::fromUtf16(e.key), QString::fromUtf16(e.label), false});
    list.append({QString::fromUtf16(PaperLayout::kCustomKey), labels.constLast(), true});
    return list;
}

QSize PaperSettings::paperSize() const
{
    if (paper.compare(QString::fromUtf16(PaperLayout::kCustomKey), Qt::CaseInsensitive) == 0)
        return customSize;
    return PaperLayout::paperSizeForKey(paper);
}

QMargins PaperSettings::margins(const std::optional<QMargins> &printerMargins) const
{
    const QMargins own(margin, margin, margin, margin);
    if (!printerMargins)
        return own;
    const QMargins &p = *printerMargins;
    return QMargins(std::max(own.left(), p.left()), std::max(own.top(), p.top()),
                    std::max(own.right(), p.right()), std::max(own.bottom(), p.bottom()));
}

PaperLayout::Request PaperSettings::request(QSize templateSize,
                                            const std::optional<QMargins> &printerMargins,
                                            QSize secondSize) const
{
    PaperLayout::Request r;
    r.paper = paperSize();
    r.margins = margins(printerMargins);
    r.gap = gap;
    r.first = {templateSize, count};
    if (secondSize.isValid() && !secondSize.isEmpty())
        r.second = {secondSize, secondCount};
    return r;
}

PaperPage PaperSettings::page(const PaperPhotos &photos,
                              const std::optional<QMargins> &printerMargins) const
{
    PaperPage p;
    const bool second =
        !photos.secondCut.isNull() && photos.secondFrame.isValid() && !photos.secondFrame.isEmpty();
    p.layout = PaperLayout::layout(
        request(photos.frame, printerMargins, second ? photos.secondFrame : QSize()));
    if (cutMarks)
        p.marks = PaperLayout::cutMarks(p.layout, markStyle());
    p.photos[0] = photos.cut;
    if (second)
        p.photos[1] = photos.secondCut;
    p.dpi = photos.dpi;
    return p;
}
