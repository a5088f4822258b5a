#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Every fuzz target defines these two; fuzzmain.cpp turns them into
// libFuzzer's entry points.

// Small valid or near-valid inputs the fuzzer starts from, made in code.
// With PORTRIKA_FUZZ_WRITE_SEEDS=<folder> set, the target writes them into
// that folder and exits.
QList<QByteArray> fuzzSeeds();
// Feeds one input to the code under test. Sanitizer findings, crashes and
// failed checks (qFatal) end the run; German error messages are fine.
void fuzzOne(const QByteArray &bytes);

class DialogService;
// Drops every message; every question is answered with "no".
DialogService &fuzzDialogs();

// A file of that name in the target's own scratch folder (removed on exit).
QString fuzzScratchPath(const QString &name);
// Replaces the file's content; qFatal when that is impossible.
void fuzzWriteFile(const QString &path, const QByteArray &bytes);
