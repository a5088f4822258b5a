#include "template/templatestore.h"

#include "platform/dialogservice.h"
#include "platform/layerstack.h"
#include "platform/portrikaerror.h"
#include "platform/readablefile.h"
#include "platform/rounding.h"
#include "template/layerpositions.h"
#include "template/maskfile.h"
#include "template/maskrender.h"
#include "template/templatelist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

namespace {
// Real lists hold a few dozen short lines; anything far beyond is not a list.
constexpr qint64 kMaxListBytes = 4 * 1024 * 1024;
// The largest template file parseMaskFile accepts; more is never read.
constexpr qint64 kMaxMaskFileBytes = kMaskCountSize + qint64(kMaxMaskElements) * kMaskRecordSize;
constexpr int kOverlayTransparency = 60; // of 255: the photo stays clearly visible
} // namespace

TemplateStore::TemplateStore(QString maskDir, DialogService &dialogs)
    : m_maskDir(std::move(maskDir)), m_dialogs(dialogs)
{
}

bool TemplateStore::loadList()
{
    m_list.clear();
    QFile file(m_maskDir + QStringLiteral("/MaskList.pkx"));
    if (!file.exists())
        return false; // no templates installed: nothing to offer, nothing to report
    const QString shown = QDir::toNativeSeparators(file.fileName());
    if (const ReadableFile::Status opened = ReadableFile::open(file);
        opened != ReadableFile::Status::Ok) {
        m_dialogs.warning(
            opened == ReadableFile::Status::NotRegular
                ? ReadableFile::message(opened, file.fileName())
                : QStringLiteral("Die Schablonenliste \"%1\" kann nicht gelesen werden.")
                      .arg(shown));
        return false;
    }
    if (file.size() > kMaxListBytes) {
        m_dialogs.warning(
            QStringLiteral("Die Schablonenliste \"%1\" ist zu groß und wird nicht geladen.")
                .arg(shown));
        return false;
    }
    m_list = parseTemplateList(file.readAll());
    return true;
}

QStringList TemplateStore::names() const
{
    QStringList names;
    names.reserve(m_list.size());
    for (const QString &line : m_list)
        names << templateListName(line);
    return names;
}

int TemplateStore::indexOf(const QString &name) const
{
    for (int i = 0; i < m_list.size(); ++i)
        if (templateListName(m_list.at(i)).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TemplateStore::fileName(int index) const
{
    if (index < 0 || index >= m_list.size())
        return QString();
    const QString &line = m_list.at(index);
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0 || eq + 1 == line.size())
        return QString();
    const QString path = m_maskDir + u'/' + line.mid(eq + 1);
    return QFileInfo(path).isFile() ? path : QString();
}

bool TemplateStore::load(const QString &fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    m_maskName = QFileInfo(fileName).fileName();
    clear();
    m_elements = readElements(fileName);
    return true;
}

std::vector<TMask> TemplateStore::readElements(const QString &fileName)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    QFile file(fileName);
    if (const ReadableFile::Status opened = ReadableFile::open(file);
        opened != ReadableFile::Status::Ok)
        throw PortrikaError(
            opened == ReadableFile::Status::NotRegular
                ? ReadableFile::message(opened, fileName)
                : QStringLiteral("Die Schablonendatei \"%1\" kann nicht gelesen werden.")
                      .arg(shown));
    const QByteArray bytes =
        ReadableFile::readAtMost(file, kMaxMaskFileBytes).left(kMaxMaskFileBytes);
    if (file.error() != QFileDevice::NoError)
        throw PortrikaError(
            QStringLiteral("Die Schablonendatei \"%1\" kann nicht vollständig gelesen werden.")
                .arg(shown));
    return parseMaskFile(bytes, shown);
}

void TemplateStore::clear() { m_elements.clear(); }

void TemplateStore::drawMask(LayerStack &view)
{
    if (view.LayersCount() > 1)
        view.LayersRemove(1);
    view.setLayersCurrent(0);
    const QSize startSize = view.layer(0).bitmap.size();

    MaskOverlay overlay = renderMaskOverlay(m_elements, startSize);
    if (overlay.image.isNull()) {
        // No photo and no frame: still an overlay, but an invisible one.
        overlay.image = QImage(1, 1, QImage::Format_ARGB32);
        overlay.image.fill(Qt::transparent);
    }
    // A template without a frame has no physical size: the previous
    // template's frame must not give this overlay its print resolution.
    m_frameSize = overlay.hasFrame ? overlay.frameSize : QSize(0, 0);

    view.LockUpdate();
    const int index = view.LayersAdd(overlay.image);
    Layer &l = view.layer(index);
    l.Selectable = true;
    l.Visible = true;
    l.VisibleBox = true;
    l.Transparency = kOverlayTransparency;
    view.setLayersDrawBox(true);
    view.Update();
    view.UnlockUpdate();
}

bool TemplateStore::placeTemplate(LayerStack &view, int index)
{
    const QString file = fileName(index);
    if (file.isEmpty()) {
        // Listed but not installed: the photo keeps what it has, and the
        // user learns why.
        m_dialogs.message(
            QStringLiteral("Die Schablone \"%1\" wurde nicht gefunden.").arg(names().value(index)));
        return false;
    }
    try {
        if (load(file))
            drawMask(view);
    } catch (...) {
        // The template's name and elements are gone: an overlay left from the
        // previous one would be cut and stored under the wrong name.
        if (view.LayersCount() > 1)
            view.LayersRemove(1);
        throw;
    }
    return true;
}

bool TemplateStore::loadLayer(LayerStack &view, const LayerPositions &positions) const
{
    if (view.LayersCount() < 2)
        return false;
    return loadLayer(view, positions, view.layer(0).bitmap.size());
}

namespace {

// Where a stored entry p puts an overlay now `current` large, of a template
// with frame: the stored corner; the stored width and the height after the
// frame's proportions when both are usable (sized), the current size
// otherwise. fits: the rectangle can belong to a photo of photoSize.
struct StoredPlace
{
    QRectF rect;
    bool fits = false;
    bool sized = false;
};

StoredPlace storedPlace(const TLayerPos &p, QSizeF current, QSize frame, QSize photoSize)
{
    // The stored height only gates the size: the height always follows the
    // template's proportions. A template without a valid frame has no
    // proportions, so it keeps its own size.
    StoredPlace out;
    double width = current.width();
    double height = current.height();
    const int fw = frame.width();
    const int fh = frame.height();
    if (p.Width > 0 && p.Height > 0 && fw > 0 && fh > 0) {
        const double h = roundHalfEven(double(p.Width) / double(fw) * double(fh));
        if (h >= 1 && h <= double(std::numeric_limits<qint32>::max())) {
            width = p.Width;
            height = h;
            out.sized = true;
        }
    }
    out.fits = storedLayerRectFits(p.PosX, p.PosY, qint64(width), qint64(height), photoSize);
    out.rect = QRectF(p.PosX, p.PosY, width, height);
    return out;
}

} // namespace

bool TemplateStore::loadLayer(LayerStack &view, const LayerPositions &positions,
                              QSize photoSize) const
{
    if (view.LayersCount() < 2)
        return false;
    const TLayerPos p = positions.read(layerPosSection(m_maskName, photoSize));
    Layer &l = view.layer(1);
    const StoredPlace place = storedPlace(p, l.geometry.size(), m_frameSize, photoSize);
    // An entry that cannot belong to this photo leaves the overlay where a
    // new one starts.
    if (place.fits)
        l.geometry = place.rect;
    view.Update();
    return place.fits && place.sized;
}

std::optional<QRectF> TemplateStore::storedRect(const LayerPositions &positions,
                                                const QString &maskName, QSize frame,
                                                QSize photoSize)
{
    const TLayerPos p = positions.read(layerPosSection(maskName, photoSize));
    const StoredPlace place = storedPlace(p, QSizeF(frame), frame, photoSize);
    if (!place.fits || !place.sized)
        return std::nullopt;
    return place.rect;
}
