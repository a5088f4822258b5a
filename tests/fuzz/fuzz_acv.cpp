// The curve file reader: whatever it accepts is a valid curve set whose
// tables can be made, and writing it gives a file that reads back the same.
#include "fuzzsupport.h"

#include "corrections/curves.h"

namespace {

QByteArray words(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values) {
        b.append(char((v >> 8) & 0xFF));
        b.append(char(v & 0xFF));
    }
    return b;
}

} // namespace

QList<QByteArray> fuzzSeeds()
{
    const QByteArray n = words({2, 0, 0, 255, 255});
    return {
        Curves::toAcv(Curves::CurveSet::neutral()),
        words({4, 5}) + words({5, 12, 0, 30, 40, 150, 128, 190, 200, 240, 250}) + n + n + n + n,
        words({4, 5}) + n + words({3, 0, 0, 160, 128, 255, 255}) + n + n,
        words({4, 5}) + words({32}) + QByteArray(32 * 4, '\x01') + n + n + n + n,
        words({3, 5}) + n + n + n + n + n,
        words({4, 5}) + words({2, 0, 0, 256, 255}) + n + n + n,
    };
}

void fuzzOne(const QByteArray &bytes)
{
    const std::optional<Curves::CurveSet> set = Curves::fromAcv(bytes);
    if (!set)
        return;
    for (const Curves::Curve &c : set->channels) {
        if (!Curves::isValidCurve(c))
            qFatal("an accepted file holds an invalid curve");
        const Curves::LookupTable t = Curves::lookupTable(c);
        if (t[size_t(c.front().input)] != c.front().output ||
            t[size_t(c.back().input)] != c.back().output)
            qFatal("a table misses the ends of its curve");
    }
    (void)Curves::pixelTables(*set);
    const std::optional<Curves::CurveSet> again = Curves::fromAcv(Curves::toAcv(*set));
    if (!again || !(*again == *set))
        qFatal("a written curve file reads back differently");
}
