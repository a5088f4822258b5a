// Builds the template folder (the list "MaskList.pkx", one binary template
// file and one ".zones" file per template) from the readable description
// kept in the repository, so that nobody edits template binaries by hand.
//
//   maketemplates <description> <output folder>
//
// The description's syntax, the parser and the writers live beside the
// program's template reader (src/template/templatedescription.h), so the
// files the program reads and the files built here cannot drift apart.

#include "platform/readablefile.h"
#include "template/templatedescription.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: maketemplates <description> <output folder>\n");
        return 2;
    }
    const QString descName = args.at(1);
    QFile file(descName);
    if (ReadableFile::open(file) != ReadableFile::Status::Ok) {
        std::fprintf(stderr, "%s: cannot open\n", qPrintable(descName));
        return 1;
    }
    // The description is a few tens of kilobytes.
    constexpr qint64 kLimit = 4 * 1024 * 1024;
    const QByteArray text = ReadableFile::readAtMost(file, kLimit);
    if (text.size() > kLimit) {
        std::fprintf(stderr, "%s: too large\n", qPrintable(descName));
        return 1;
    }
    QString error;
    const std::vector<TemplateDescription> templates = parseTemplateDescription(text, &error);
    if (templates.empty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(descName), qPrintable(error));
        return 1;
    }
    if (!writeTemplateFolder(templates, args.at(2), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
