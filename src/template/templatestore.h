#pragma once

#include "template/tmask.h"

#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class DialogService;
class LayerPositions;
class LayerStack;

// The installed templates ("Schablonen/MaskList.pkx") and the template the
// user has chosen: its elements, file name and frame size. Draws the
// overlay layer and places it from the stored positions.
class TemplateStore
{
public:
    TemplateStore(QString maskDir, DialogService &dialogs);

    [[nodiscard]] QString maskDir() const { return m_maskDir; }

    // --- the list
    // Reads the list; false (after telling the user, unless no list is
    // installed at all) when there is none.
    bool loadList();
    [[nodiscard]] const QStringList &listLines() const { return m_list; }
    void setListLines(const QStringList &lines) { m_list = lines; }
    // The names in list order.
    [[nodiscard]] QStringList names() const;
    // The entry named name, case ignored; -1 when the list has none.
    [[nodiscard]] int indexOf(const QString &name) const;
    // Full path of the template file of entry index; empty when the entry
    // names none or the file is missing.
    [[nodiscard]] QString fileName(int index) const;

    // --- the chosen template
    // Reads a template file. False when fileName names no file; throws
    // PortrikaError for one that cannot be read or is damaged (the previous
    // elements are gone then).
    bool load(const QString &fileName);
    // The elements of a template file, read without choosing it. Throws
    // PortrikaError (German) for a file that cannot be read or is damaged.
    [[nodiscard]] static std::vector<TMask> readElements(const QString &fileName);
    void clear();
    [[nodiscard]] const std::vector<TMask> &elements() const { return m_elements; }
    void setElements(std::vector<TMask> elements) { m_elements = std::move(elements); }
    [[nodiscard]] QString maskName() const { return m_maskName; }
    void setMaskName(const QString &name) { m_maskName = name; }
    // Frame size of the drawn overlay in template units (tenths of a
    // millimetre); 0 x 0 when the drawn template has no frame.
    [[nodiscard]] QSize frameSize() const { return m_frameSize; }
    void setFrameSize(QSize size) { m_frameSize = size; }

    // --- the overlay layer
    // Replaces layer 1 by the chosen template's overlay.
    void drawMask(LayerStack &view);
    // Places layer 1 from the rectangle stored for this template and the
    // photo's size; the height follows the template's proportions. False
    // when nothing usable is stored: the overlay stays where a new one starts.
    bool loadLayer(LayerStack &view, const LayerPositions &positions) const;
    // The same for a view that holds only part of a photo of photoSize.
    bool loadLayer(LayerStack &view, const LayerPositions &positions, QSize photoSize) const;
    // Where the rectangle stored for template file maskName (a bare file
    // name) and photoSize puts an overlay of frame (template units): the
    // stored corner and width, the height after the frame's proportions,
    // as loadLayer places it. Unset when nothing usable is stored.
    [[nodiscard]] static std::optional<QRectF> storedRect(const LayerPositions &positions,
                                                          const QString &maskName, QSize frame,
                                                          QSize photoSize);
    // Reads the template of list entry index and draws its overlay into
    // the view (not yet placed). False, after telling the user, when the
    // entry's file is not installed; the view keeps what it has then.
    // Throws PortrikaError for a damaged file; the view has no overlay then,
    // so nothing can be cut or stored under the wrong template.
    bool placeTemplate(LayerStack &view, int index);

private:
    QString m_maskDir;
    DialogService &m_dialogs;
    QStringList m_list;
    std::vector<TMask> m_elements;
    QString m_maskName;
    QSize m_frameSize{0, 0};
};
