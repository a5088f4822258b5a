#pragma once

#include "platform/dialogservice.h"

#include <QStringList>

// A dialog service without a user, for tools that run the program's logic
// unattended: it keeps every text it would have shown and answers every
// question with "no" (or cancel).
class SilentDialogs final : public DialogService
{
public:
    QStringList shown;

    void message(const QString &text) override { shown << text; }
    void warning(const QString &text) override { shown << text; }
    void error(const QString &text) override { shown << text; }
    bool confirm(const QString &) override { return false; }
    bool confirmWarning(const QString &) override { return false; }
    std::optional<QString> inputBox(const QString &, const QString &, const QString &) override
    {
        return std::nullopt;
    }
    QString openFile(const QString &, const QString &, const QString &) override { return {}; }
    SaveFileChoice saveFile(const QString &, const QString &, const QString &, const QString &,
                            const QString &) override
    {
        return {};
    }
    QString chooseFolder(const QString &, const QString &) override { return {}; }
    void openUrl(const QString &) override {}
};
