#pragma once

#include "template/templaterules.h"
#include "template/tmask.h"
#include "template/zoneswriter.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <vector>

// The readable description the shipped templates are built from
// (data/Schablonen/Schablonen.txt), and building the template folder from
// it: the list "MaskList.pkx", one template file and one ".zones" file per
// template.
//
// One statement a line, '#' starts a comment line. Lengths in tenths of a
// millimetre, origin at the photo's top-left corner; right and bottom
// edges are excluded.
//
//   template <file name>            starts a template
//   name <text>                     name shown in the picker (no '=')
//   source <text>                   issuing office and document (required)
//   date <text>                     date or edition of that document (required)
//   group <country> [/ <document>]  where the picker files it (optional; else
//                                   from the name, see templategroups.h)
//   frame <width> <height>          element 0: the photo size, white
//   rect <label> <left> <top> <right> <bottom> <colour> <style> <pen>
//   ellipse <label> <left> <top> <right> <bottom> <colour> <style> <pen>
//   hband <label> <top> <bottom> <colour> <style> <pen>   full-width band
//   vline <label> <x> <width> <colour>                    centre line
//   digital <minW> <minH> <maxW> <maxH> <format> <maxKB> <colour space>
//                                   the office's digital form; '-' for a
//                                   value it does not name (pixels, KB)
//   background <word> ...           backgrounds the office accepts: white,
//                                   offwhite, cream, lightgrey, lightblue,
//                                   light (any light uniform colour)
//   head <min> <max>                head height (chin to crown) the office
//                                   asks for
//   end                             closes the template
//
// Colours are #RRGGBB; styles solid, clear, horizontal, vertical, fdiagonal,
// bdiagonal, cross, diagcross. The head zones of the ".zones" file are the
// elements labelled "Scheitel" (hband: crown band), "Kinn" (hband: chin
// band), "Augen" (rect: eye-line band) and "Mitte" (vline: centre line).

struct TemplateDescription
{
    QString file;                // template file name, plain
    QString name;                // shown in the picker
    QString source;              // issuing office and document
    QString date;                // date or edition of the document
    QString group;               // "country / document" for the picker; may be empty
    int line = 0;                // line of its "template" statement
    QSize frame;                 // tenths of a millimetre
    std::vector<TMask> elements; // element 0 is the frame
    TemplateMarks marks;
    TemplateRules rules;
};

// The templates of a description (UTF-8, a byte-order mark allowed). On a
// mistake: nothing, and *error says "line N: what is wrong".
[[nodiscard]] std::vector<TemplateDescription> parseTemplateDescription(const QByteArray &text,
                                                                        QString *error);

// The list "MaskList.pkx" for these templates: UTF-8 with a byte-order mark,
// one "Name=FileName" line each, CR LF.
[[nodiscard]] QByteArray formatTemplateList(const std::vector<TemplateDescription> &templates);

// Writes the list, the template files and their ".zones" files into folder
// (made when missing), each file replaced as a whole. False with the reason
// in *error when a file cannot be written.
bool writeTemplateFolder(const std::vector<TemplateDescription> &templates, const QString &folder,
                         QString *error);
