// Writing the binary template files, the counterpart of maskfile.cpp.
#include "template/maskwriter.h"

#include "platform/textcodec.h"

#include <QtEndian>

namespace {
// Named inside, as the library compiles several files as one.
namespace maskwriter {

void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian<quint32>(v, b);
    out.append(b, 4);
}

} // namespace maskwriter
} // namespace

QByteArray encodeMaskFile(const std::vector<TMask> &elements)
{
    using maskwriter::put32;
    QByteArray out;
    out.reserve(kMaskCountSize + qsizetype(elements.size()) * kMaskRecordSize);
    put32(out, quint32(elements.size()));
    for (const TMask &e : elements) {
        put32(out, e.PenColor);
        put32(out, e.BrushColor);
        put32(out, quint32(e.BrushStyle));
        put32(out, quint32(e.PenWidth));
        put32(out, quint32(e.X1));
        put32(out, quint32(e.X2));
        put32(out, quint32(e.Y1));
        put32(out, quint32(e.Y2));
        out.append(char(e.DrawType));
        const QByteArray label = TextCodec::toWindows1252(e.MaskName).left(kMaskLabelChars);
        out.append(char(label.size()));
        out.append(label);
        out.append(QByteArray(kMaskLabelChars - label.size(), '\0'));
    }
    Q_ASSERT(out.size() == kMaskCountSize + qsizetype(elements.size()) * kMaskRecordSize);
    return out;
}
