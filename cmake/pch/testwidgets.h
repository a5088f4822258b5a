// Precompiled for the tests with windows: widgets.h and Qt Test.
#include "widgets.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
