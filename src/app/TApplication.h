#pragma once

#include <QApplication>

// The application object. An exception that escapes an event handler is caught where Qt
// delivers the event and goes to the default error handler (HandleException): an error box,
// then the program goes on.
class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
