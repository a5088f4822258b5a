#include "paperlayout.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace PaperLayout {

namespace {

// Papers beyond 2 m, or margins and gaps beyond that, are typing errors.
constexpr int kMaxLength = 20000;

// How many of size fit into length with gap between neighbours.
int fitting(int length, int size, int gap)
{
    if (size <= 0 || length < size)
        return 0;
    return (length + gap) / (size + gap);
}

struct Block
{
    QList<QRect> rects; // relative to the region's top left
    int columns = 0;
    int rowsUsed = 0;
    int width = 0; // of the columns and rows used
    int height = 0;
};

// count photos of size (0 = as many as fit) in rows from the top left of a
// region of width x height.
Block fill(int width, int height, QSize size, int count, int gap)
{
    Block b;
    const int columns = fitting(width, size.width(), gap);
    const int rows = fitting(height, size.height(), gap);
    const int capacity = columns * rows;
    const int n = count <= 0 ? capacity : std::min(count, capacity);
    if (n <= 0)
        return b;
    b.columns = columns;
    b.rowsUsed = (n + columns - 1) / columns;
    b.width = std::min(n, columns) * (size.width() + gap) - gap;
    b.height = b.rowsUsed * (size.height() + gap) - gap;
    for (int i = 0; i < n; ++i)
        b.rects << QRect(
            QPoint((i % columns) * (size.width() + gap), (i / columns) * (size.height() + gap)),
            size);
    return b;
}

Layout layoutIn(const Request &r, Orientation orientation)
{
    Layout l;
    l.orientation = orientation;
    l.paper = orientation == Orientation::Portrait ? r.paper : r.paper.transposed();
    const QMargins m = turnedMargins(r.margins, orientation);
    l.area = QRect(QPoint(0, 0), l.paper).marginsRemoved(m);
    l.requested[0] = r.first.count;
    l.requested[1] = r.second.count;
    const int gap = r.gap;
    const int a = l.area.width();
    const int b = l.area.height();
    const Block first = fill(a, b, r.first.size, r.first.count, gap);
    QList<Photo> photos;
    for (const QRect &rect : first.rects)
        photos << Photo{rect, 0};
    if (!r.second.size.isEmpty()) {
        // Below the rows used, across the whole area; or right of the
        // columns used, down the whole area.
        const int belowY = first.rects.isEmpty() ? 0 : first.height + gap;
        const int rightX = first.rects.isEmpty() ? 0 : first.width + gap;
        const Block below = fill(a, b - belowY, r.second.size, r.second.count, gap);
        const Block right = fill(a - rightX, b, r.second.size, r.second.count, gap);
        const bool takeRight = right.rects.size() > below.rects.size();
        const QPoint origin = takeRight ? QPoint(rightX, 0) : QPoint(0, belowY);
        for (const QRect &rect : takeRight ? right.rects : below.rects)
            photos << Photo{rect.translated(origin), 1};
    }
    if (photos.isEmpty())
        return l;
    QRect bounds;
    for (const Photo &p : std::as_const(photos))
        bounds |= p.rect;
    // Centred in the area; an odd leftover tenth goes right and bottom.
    const QPoint shift = l.area.topLeft() +
                         QPoint((a - bounds.width()) / 2, (b - bounds.height()) / 2) -
                         bounds.topLeft();
    for (Photo &p : photos) {
        p.rect.translate(shift);
        ++l.placed[p.templateIndex];
    }
    l.photos = photos;
    return l;
}

bool sensible(const Request &r)
{
    const auto length = [](int v) { return v > 0 && v <= kMaxLength; };
    const QMargins &m = r.margins;
    return length(r.paper.width()) && length(r.paper.height()) && m.left() >= 0 && m.top() >= 0 &&
           m.right() >= 0 && m.bottom() >= 0 && qint64(m.left()) + m.right() < r.paper.width() &&
           qint64(m.top()) + m.bottom() < r.paper.height() && r.gap >= 0 && r.gap <= kMaxLength &&
           length(r.first.size.width()) && length(r.first.size.height()) && r.first.count >= 0 &&
           r.second.count >= 0 &&
           (r.second.size.isEmpty() ||
            (length(r.second.size.width()) && length(r.second.size.height())));
}

// What is left of [from, to] once the intervals in cuts are taken out.
QList<std::pair<int, int>> subtract(int from, int to, QList<std::pair<int, int>> cuts)
{
    std::sort(cuts.begin(), cuts.end());
    QList<std::pair<int, int>> pieces;
    int start = from;
    for (const auto &[lo, hi] : cuts) {
        if (hi <= start || lo >= to)
            continue;
        if (lo > start)
            pieces.append({start, lo});
        start = std::max(start, hi);
        if (start >= to)
            break;
    }
    if (start < to)
        pieces.append({start, to});
    return pieces;
}

} // namespace

QStringList paperLabels()
{
    QStringList labels;
    for (const PaperEntry &e : kPapers)
        labels << QString::fromUtf16(e.label);
    labels << QStringLiteral("Eigene Größe");
    return labels;
}

int paperIndex(const QString &key)
{
    for (int i = 0; i < int(kPapers.size()); ++i)
        if (key.compare(QString::fromUtf16(kPapers[i].key), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QSize paperSizeForKey(const QString &key)
{
    if (const int i = paperIndex(key.trimmed()); i >= 0)
        return QSize(kPapers[i].width, kPapers[i].height);
    static const QRegularExpression mm(
        QStringLiteral("^\\s*(\\d{1,4}(?:[.,]\\d)?)\\s*[xX]\\s*(\\d{1,4}(?:[.,]\\d)?)\\s*$"));
    const QRegularExpressionMatch m = mm.match(key);
    if (!m.hasMatch())
        return QSize();
    const auto tenths = [](QString v) {
        return int(std::lround(v.replace(u',', u'.').toDouble() * 10));
    };
    const QSize size(tenths(m.captured(1)), tenths(m.captured(2)));
    if (size.width() <= 0 || size.height() <= 0 || size.width() > kMaxLength ||
        size.height() > kMaxLength)
        return QSize();
    return size;
}

QMargins turnedMargins(const QMargins &p, Orientation orientation)
{
    if (orientation == Orientation::Portrait)
        return p;
    // Turned a quarter to the left: top goes left, right goes top, bottom
    // goes right, left goes bottom.
    return QMargins(p.top(), p.right(), p.bottom(), p.left());
}

Layout layout(const Request &request)
{
    if (!sensible(request))
        return Layout();
    const Layout portrait = layoutIn(request, Orientation::Portrait);
    const Layout landscape = layoutIn(request, Orientation::Landscape);
    const auto score = [](const Layout &l) { return std::pair(l.placed[0], l.placed[1]); };
    return score(landscape) > score(portrait) ? landscape : portrait;
}

bool photosInside(const Layout &layout, const QMargins &portraitMargins)
{
    const QRect inside = QRect(QPoint(0, 0), layout.paper)
                             .marginsRemoved(turnedMargins(portraitMargins, layout.orientation));
    return std::all_of(layout.photos.cbegin(), layout.photos.cend(),
                       [&inside](const Photo &p) { return inside.contains(p.rect); });
}

QList<CutMark> cutMarks(const Layout &layout, const CutMarkStyle &style)
{
    QList<CutMark> marks;
    if (style.length <= 0 || style.offset < 0)
        return marks;
    const int clearance = style.offset;
    // Centre line at c (tenths), so the mark spans c - 0.5 .. c + 0.5: it
    // touches a photo's interior between lo and hi when 2c - 1 < 2hi and
    // 2c + 1 > 2lo.
    const auto across = [](int c, int lo, int hi) {
        return 2 * c - 1 < 2 * hi && 2 * c + 1 > 2 * lo;
    };
    const auto add = [&](bool vertical, int line, int from, int to) {
        QList<std::pair<int, int>> cuts;
        for (const Photo &q : layout.photos) {
            const QRect &r = q.rect;
            const int l = r.x(), t = r.y(), rr = r.x() + r.width(), b = r.y() + r.height();
            if (vertical && across(line, l, rr))
                cuts.append({t - clearance, b + clearance});
            else if (!vertical && across(line, t, b))
                cuts.append({l - clearance, rr + clearance});
        }
        // The whole mark lies on the paper, half its width included.
        const int along = vertical ? layout.paper.height() : layout.paper.width();
        const int acrossLength = vertical ? layout.paper.width() : layout.paper.height();
        if (line < 1 || line > acrossLength - 1)
            return;
        for (const auto &[lo, hi] : subtract(std::max(from, 0), std::min(to, along), cuts)) {
            if (hi - lo < 10)
                continue;
            const CutMark mark = vertical ? CutMark{QPoint(line, lo), QPoint(line, hi)}
                                          : CutMark{QPoint(lo, line), QPoint(hi, line)};
            if (!marks.contains(mark))
                marks << mark;
        }
    };
    const int off = style.offset;
    const int len = style.length;
    for (const Photo &p : layout.photos) {
        const QRect &r = p.rect;
        const int l = r.x(), t = r.y(), rr = r.x() + r.width(), b = r.y() + r.height();
        for (const int x : {l, rr}) {
            add(true, x, t - off - len, t - off);
            add(true, x, b + off, b + off + len);
        }
        for (const int y : {t, b}) {
            add(false, y, l - off - len, l - off);
            add(false, y, rr + off, rr + off + len);
        }
    }
    return marks;
}

} // namespace PaperLayout
