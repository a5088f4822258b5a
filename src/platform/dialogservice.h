#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Everything the program shows or asks goes through this interface, so that
// store and pipeline code works without widgets. The program passes real Qt
// dialogs to the services that need one; tests pass scripted answers.
//
// File-type filters are written as "Description|pattern|Description|pattern".
// Answer of the save dialog: the file name as the user left it and the
// pattern of the file type chosen in the type list ("*.pdf"; empty when
// the dialog cannot tell). An empty fileName means cancelled.
struct SaveFileChoice
{
    QString fileName;
    QString typePattern;
};

class DialogService
{
public:
    virtual ~DialogService() = default;

    virtual void message(const QString &text) = 0; // plain message box
    virtual void warning(const QString &text) = 0; // message with warning icon
    virtual void error(const QString &text) = 0;   // the standard error box
    // The error box with a technical text behind a "Details" button (empty
    // details: as error()). Services that cannot show details show the text.
    virtual void errorWithDetails(const QString &text, const QString &details)
    {
        Q_UNUSED(details);
        error(text);
    }
    virtual bool confirm(const QString &text) = 0;        // Yes/No, true on Yes
    virtual bool confirmWarning(const QString &text) = 0; // Yes/No with a warning icon
    virtual std::optional<QString> inputBox(const QString &caption, const QString &prompt,
                                            const QString &defaultText) = 0;
    // Empty result: cancelled.
    virtual QString openFile(const QString &caption, const QString &folder,
                             const QString &filter) = 0;
    virtual SaveFileChoice saveFile(const QString &caption, const QString &folder,
                                    const QString &fileName, const QString &filter,
                                    const QString &defaultSuffix) = 0;
    virtual QString chooseFolder(const QString &caption, const QString &folder) = 0;
    // Opens a web address (see isWebAddress) with the system's default
    // handler; any other address is refused with a warning.
    virtual void openUrl(const QString &url) = 0;
};

// True for an http or https address with a host: the only kind openUrl hands
// to the system, since the address may come from a file anyone could edit
// and a file or program address would be opened or even run.
[[nodiscard]] bool isWebAddress(const QString &url);

// Turns "Desc|pattern|Desc|pattern" into Qt's "Desc (p1 p2);;..." form.
[[nodiscard]] QString qtFilterFromPipes(const QString &filter);
// The pipe filter's pattern ("*.pdf") of the entry whose Qt form is
// qtFilter, empty when there is none.
[[nodiscard]] QString pipePatternOfQtFilter(const QString &filter, const QString &qtFilter);
