#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The image counts offered for a sheet. The item index is what profiles
// store ("ImageCount") and what both count boxes show; the label reads
// rows x columns.
struct ImageCountEntry
{
    const char16_t *label;
    int columns;
    int rows;
};

inline constexpr std::array<ImageCountEntry, 8> kImageCounts{{
    {u"2 x 4", 4, 2},
    {u"2 x 3", 3, 2},
    {u"2 x 2", 2, 2},
    {u"1 x 4", 4, 1},
    {u"1 x 3", 3, 1},
    {u"1 x 2", 2, 1},
    {u"1 x 1", 1, 1},
    {u"3 x 3", 3, 3},
}};

// Item index of the single photo "1 x 1": no gap border, the only count the
// quick save and the digital 413 x 531 photo accept.
inline constexpr int kImageCountOneByOne = 6;

[[nodiscard]] inline bool isImageCountIndex(int index)
{
    return index >= 0 && index < int(kImageCounts.size());
}

[[nodiscard]] inline bool isOneByOne(int index) { return index == kImageCountOneByOne; }

// The labels in item order, for the count boxes.
[[nodiscard]] inline QStringList imageCountLabels()
{
    QStringList labels;
    for (const ImageCountEntry &e : kImageCounts)
        labels << QString::fromUtf16(e.label);
    return labels;
}
