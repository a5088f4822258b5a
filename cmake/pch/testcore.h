// Precompiled for the tests of the core: core.h and Qt Test.
#include "core.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
