#include "pdfprobe.h"

#include <QRegularExpression>
#include <QTransform>
#include <QtEndian>

#include <vector>

namespace {

QByteArray inflate(const QByteArray &data)
{
    QByteArray prefixed(4, '\0');
    qToBigEndian<quint32>(quint32(std::max<qsizetype>(data.size() * 4, 1024)), prefixed.data());
    prefixed.append(data);
    return qUncompress(prefixed);
}

bool isDelimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// Runs the graphics-state operators of one content stream.
void interpret(const QByteArray &content, PdfProbe &probe)
{
    QList<QRectF> &images = probe.images;
    // Bounds of the path being built, kept by hand: QRectF's union ignores
    // rectangles without area, which a line is.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool building = false;
    const auto addMapped = [&](QPointF p) {
        if (!building) {
            x0 = x1 = p.x();
            y0 = y1 = p.y();
        }
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
        building = true;
    };
    const auto addPoint = [&](const QTransform &m, double x, double y) {
        addMapped(m.map(QPointF(x, y)));
    };
    std::vector<double> numbers;
    std::vector<QTransform> stack;
    QTransform ctm;
    qsizetype i = 0;
    const qsizetype n = content.size();
    while (i < n) {
        const char c = content[i];
        if (QChar::isSpace(uchar(c))) {
            ++i;
            continue;
        }
        if (c == '%') {
            while (i < n && content[i] != '\n' && content[i] != '\r')
                ++i;
            continue;
        }
        if (c == '(') { // string, nested parentheses
            int depth = 0;
            for (; i < n; ++i) {
                if (content[i] == '\\') {
                    ++i;
                    continue;
                }
                if (content[i] == '(')
                    ++depth;
                else if (content[i] == ')' && --depth == 0) {
                    ++i;
                    break;
                }
            }
            numbers.clear();
            continue;
        }
        if (c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}') {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && !QChar::isSpace(uchar(content[j])) && !isDelimiter(content[j]))
            ++j;
        const QByteArray token = content.mid(i, j - i);
        i = j;
        if (token.startsWith('/'))
            continue;
        bool ok = false;
        const double v = token.toDouble(&ok);
        if (ok) {
            numbers.push_back(v);
            continue;
        }
        if (token == "q") {
            stack.push_back(ctm);
        } else if (token == "Q") {
            if (!stack.empty()) {
                ctm = stack.back();
                stack.pop_back();
            }
        } else if (token == "cm" && numbers.size() >= 6) {
            const double *m = numbers.data() + numbers.size() - 6;
            ctm = QTransform(m[0], m[1], m[2], m[3], m[4], m[5]) * ctm;
        } else if (token == "re" && numbers.size() >= 4) {
            const double *r = numbers.data() + numbers.size() - 4;
            for (const QPointF corner : {QPointF(r[0], r[1]), QPointF(r[0] + r[2], r[1] + r[3]),
                                         QPointF(r[0] + r[2], r[1]), QPointF(r[0], r[1] + r[3])})
                addPoint(ctm, corner.x(), corner.y());
        } else if ((token == "m" || token == "l") && numbers.size() >= 2) {
            addPoint(ctm, numbers[numbers.size() - 2], numbers.back());
        } else if ((token == "c" && numbers.size() >= 6) ||
                   ((token == "v" || token == "y") && numbers.size() >= 4)) {
            const std::size_t k = token == "c" ? 6 : 4;
            for (std::size_t p = numbers.size() - k; p < numbers.size(); p += 2)
                addPoint(ctm, numbers[p], numbers[p + 1]);
        } else if (token == "f" || token == "F" || token == "f*" || token == "S" || token == "s" ||
                   token == "B" || token == "B*" || token == "b" || token == "b*") {
            if (building)
                probe.paths.append(QRectF(QPointF(x0, y0), QPointF(x1, y1)));
            building = false;
        } else if (token == "n") {
            building = false;
        } else if (token == "Do") {
            images.append(ctm.mapRect(QRectF(0, 0, 1, 1)));
        } else if (token == "BI") { // inline image: skip to EI
            const qsizetype end = content.indexOf("EI", i);
            i = end < 0 ? n : end + 2;
        }
        numbers.clear();
    }
}

} // namespace

std::optional<PdfProbe> probePdf(const QByteArray &pdf)
{
    PdfProbe probe;
    static const QRegularExpression box(
        QStringLiteral("/MediaBox\\s*\\[\\s*([-0-9.]+)\\s+([-0-9.]+)\\s+([-0-9.]+)\\s+([-0-9.]+)"));
    const QRegularExpressionMatch m = box.match(QString::fromLatin1(pdf));
    if (!m.hasMatch())
        return std::nullopt;
    probe.mediaBox = QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                            QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
    static const QRegularExpression width(QStringLiteral("/Width\\s+(\\d+)"));
    static const QRegularExpression height(QStringLiteral("/Height\\s+(\\d+)"));
    qsizetype from = 0;
    while (true) {
        const qsizetype s = pdf.indexOf("stream", from);
        if (s < 0)
            break;
        if (s >= 3 && pdf.mid(s - 3, 3) == "end") {
            from = s + 6;
            continue;
        }
        qsizetype dataStart = s + 6;
        if (pdf.mid(dataStart, 2) == "\r\n")
            dataStart += 2;
        else if (dataStart < pdf.size() && (pdf[dataStart] == '\n' || pdf[dataStart] == '\r'))
            ++dataStart;
        const qsizetype e = pdf.indexOf("endstream", dataStart);
        if (e < 0)
            break;
        const qsizetype dictStart = pdf.lastIndexOf("obj", s);
        const QString dict = QString::fromLatin1(pdf.mid(dictStart, s - dictStart));
        QByteArray data = pdf.mid(dataStart, e - dataStart);
        from = e + 9;
        if (dict.contains(QStringLiteral("/Image"))) {
            probe.imagePixels.append(QSize(width.match(dict).captured(1).toInt(),
                                           height.match(dict).captured(1).toInt()));
            continue;
        }
        if (dict.contains(QStringLiteral("/FlateDecode")))
            data = inflate(data);
        else if (dict.contains(QStringLiteral("/Filter")))
            continue; // fonts, pictures and the like
        if (dict.contains(QStringLiteral("/Type /XRef")) ||
            dict.contains(QStringLiteral("/ObjStm")) || dict.contains(QStringLiteral("/Length1")) ||
            dict.contains(QStringLiteral("/FontFile")))
            continue;
        interpret(data, probe);
    }
    return probe;
}
