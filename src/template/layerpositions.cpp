#include "template/layerpositions.h"

#include "platform/dialogservice.h"
#include "platform/inifile.h"

#include <QDir>

namespace {
const QString kPosX = QStringLiteral("PosX");
const QString kPosY = QStringLiteral("PosY");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");
} // namespace

LayerPositions::LayerPositions(QString iniPath, DialogService &dialogs)
    : m_iniPath(std::move(iniPath)), m_dialogs(dialogs)
{
}

TLayerPos LayerPositions::read(const QString &section) const
{
    const IniFile ini(m_iniPath);
    TLayerPos p;
    p.PosX = ini.readInteger(section, kPosX, 0);
    p.PosY = ini.readInteger(section, kPosY, 0);
    p.Width = ini.readInteger(section, kWidth, 0);
    p.Height = ini.readInteger(section, kHeight, 0);
    return p;
}

void LayerPositions::save(const QString &section, const TLayerPos &p)
{
    IniFile ini(m_iniPath);
    ini.setAutoSave(false); // one file replacement for all four keys
    ini.writeInteger(section, kPosX, p.PosX);
    ini.writeInteger(section, kPosY, p.PosY);
    ini.writeInteger(section, kWidth, p.Width);
    ini.writeInteger(section, kHeight, p.Height);
    if (!ini.save())
        m_dialogs.warning(
            QStringLiteral("Die Position konnte nicht in \"%1\" gespeichert werden.\n%2")
                .arg(QDir::toNativeSeparators(m_iniPath), ini.errorString()));
}

QString layerPosSection(const QString &maskName, QSize photoSize)
{
    return QStringLiteral("%1 %2x%3")
        .arg(maskName, QString::number(photoSize.width()), QString::number(photoSize.height()));
}
