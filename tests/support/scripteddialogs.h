#pragma once

#include "platform/dialogservice.h"

#include <QQueue>
#include <QStringList>

// Dialog service for tests: records every message and answers questions
// from queues filled by the test. An empty queue answers "No"/cancel.
class ScriptedDialogs : public DialogService
{
public:
    void message(const QString &text) override { messages << text; }
    void warning(const QString &text) override { warnings << text; }
    void error(const QString &text) override { errors << text; }
    void errorWithDetails(const QString &text, const QString &details) override
    {
        errors << text;
        errorDetails << details;
    }
    bool confirm(const QString &text) override
    {
        questions << text;
        return confirmAnswers.isEmpty() ? false : confirmAnswers.dequeue();
    }
    bool confirmWarning(const QString &text) override { return confirm(text); }
    std::optional<QString> inputBox(const QString &, const QString &prompt,
                                    const QString &) override
    {
        questions << prompt;
        if (inputAnswers.isEmpty())
            return std::nullopt;
        return inputAnswers.dequeue();
    }
    QString openFile(const QString &, const QString &folder, const QString &filter) override
    {
        lastFolder = folder;
        lastFilter = filter;
        return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
    }
    // Answers with the next file name and, when one is queued, the pattern
    // of the chosen type ("*.pdf"); no queued type: the dialog did not tell.
    SaveFileChoice saveFile(const QString &, const QString &folder, const QString &fileName,
                            const QString &filter, const QString &) override
    {
        lastFolder = folder;
        lastFilter = filter;
        lastProposal = fileName;
        SaveFileChoice choice;
        choice.fileName = fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
        choice.typePattern = typeAnswers.isEmpty() ? QString() : typeAnswers.dequeue();
        return choice;
    }
    QString chooseFolder(const QString &, const QString &folder) override
    {
        lastFolder = folder;
        return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
    }
    void openUrl(const QString &url) override { urls << url; }

    void reset()
    {
        messages.clear();
        warnings.clear();
        errors.clear();
        errorDetails.clear();
        questions.clear();
        urls.clear();
    }
    [[nodiscard]] QStringList all() const { return messages + warnings + errors; }

    QStringList messages, warnings, errors, questions, urls;
    QStringList errorDetails; // of errorWithDetails, in its order
    QQueue<bool> confirmAnswers;
    QQueue<QString> inputAnswers;
    QQueue<QString> fileAnswers;
    QQueue<QString> typeAnswers; // chosen save types, see saveFile
    QString lastFolder, lastFilter, lastProposal;
};
