#pragma once

#include <QString>

#include <stdexcept>

// An unexpected error that ends the running command. The main window's
// command runner catches it and shows its message in the standard error
// box; the program keeps running. `details` is an optional technical text
// (an engine's own words, often English) shown behind the box's "Details"
// button; the message itself says in German what happened and what to do.
class PortrikaError : public std::runtime_error
{
public:
    explicit PortrikaError(const QString &message, const QString &details = QString())
        : std::runtime_error(message.toStdString()), m_message(message), m_details(details)
    {
    }
    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] QString details() const { return m_details; }

private:
    QString m_message;
    QString m_details;
};
