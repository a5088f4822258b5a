#pragma once

#include "platform/dialogservice.h"

class QWidget;

// The program's dialog service: real Qt dialogs with German buttons.
class QtDialogs final : public DialogService
{
public:
    explicit QtDialogs(const QString &title);
    void setParentWidget(QWidget *parent) { m_parent = parent; }

    void message(const QString &text) override;
    void warning(const QString &text) override;
    void error(const QString &text) override;
    void errorWithDetails(const QString &text, const QString &details) override;
    bool confirm(const QString &text) override;
    bool confirmWarning(const QString &text) override;
    std::optional<QString> inputBox(const QString &caption, const QString &prompt,
                                    const QString &defaultText) override;
    QString openFile(const QString &caption, const QString &folder, const QString &filter) override;
    SaveFileChoice saveFile(const QString &caption, const QString &folder, const QString &fileName,
                            const QString &filter, const QString &defaultSuffix) override;
    QString chooseFolder(const QString &caption, const QString &folder) override;
    void openUrl(const QString &url) override;

private:
    QWidget *m_parent = nullptr;
    QString m_title;
};
