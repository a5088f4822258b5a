#include "papersettings.h"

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

PaperLayout::Request PaperSettings::request(QSize templateSize,
                                            const std::optional<QMargins> &printerMargins,
                                            QSize secondSize) const
{
    PaperLayout::Request r;
    r.paper = paperSize();
    r.margins = printerMargins.value_or(QMargins(margin, margin, margin, margin));
    r.gap = gap;
    r.first = {templateSize, count};
    if (secondSize.isValid() && !secondSize.isEmpty())
        r.second = {secondSize, secondCount};
    return r;
}

PaperPage PaperSettings::page(const QImage &cut, int dpi, QSize templateSize,
                              const std::optional<QMargins> &printerMargins,
                              const QImage &secondCut, QSize secondSize) const
{
    PaperPage p;
    const bool second = !secondCut.isNull() && secondSize.isValid() && !secondSize.isEmpty();
    p.layout =
        PaperLayout::layout(request(templateSize, printerMargins, second ? secondSize : QSize()));
    if (cutMarks)
        p.marks = PaperLayout::cutMarks(p.layout, markStyle());
    p.photos[0] = cut;
    if (second)
        p.photos[1] = secondCut;
    p.dpi = dpi;
    return p;
}
