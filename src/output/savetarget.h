#pragma once

#include "imagewriter.h"

#include <QString>

#include <optional>

// What a manual save writes, decided from the name typed into the save
// dialog and the file type chosen in its type list.
struct SaveTarget
{
    QString fileName;                      // the typed name, with the type's suffix added if needed
    std::optional<ImageFileFormat> format; // nullopt: a picture type no writer here can produce
};

// typePattern is the chosen type's pattern as in the dialog's filter
// ("*.pdf", "*.jpg;*.jpeg"); empty when the dialog did not tell, then
// defaultSuffix (without dot) stands in for it.
// - A suffix some writer knows decides the format, whatever type is chosen.
// - A name without a suffix, or with one that names no picture type
//   ("Max.Mustermann"), gets the chosen type's suffix.
// - The suffix of a picture type that cannot be written (".gif") is refused.
[[nodiscard]] SaveTarget resolveSaveTarget(const QString &typedName, const QString &typePattern,
                                           const QString &defaultSuffix);
