#pragma once

#include <QString>

#include <stdexcept>

// An unexpected error that ends the running command. The main window's
// command runner catches it and shows its message in the standard error
// box; the program keeps running.
class PortrikaError : public std::runtime_error
{
public:
    explicit PortrikaError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    [[nodiscard]] QString message() const { return m_message; }

private:
    QString m_message;
};
